import { defineConfig } from 'vite'
import vue from '@vitejs/plugin-vue'

export default defineConfig({
  plugins: [vue()],
  root: '.',
  base: '/',
  build: {
    outDir: 'dist',
    emptyOutDir: true,
    // One script and one style sheet: the page must load with no inline code.
    modulePreload: false,
    cssCodeSplit: false,
  },
  test: {
    include: ['tests/**/*.test.js'],
    environment: 'node',
  },
})
