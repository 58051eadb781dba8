import './idleInstall.js'
import { createApp } from 'vue'
import { createPinia } from 'pinia'
import './styles/global.css'
import './styles/markdown.css'
import App from './App.vue'
import { countPageKeys } from './keyCount.js'

countPageKeys(window)

createApp(App).use(createPinia()).mount('#app')
