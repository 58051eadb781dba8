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
    // CI shares its machine with other jobs: a test that takes a second here may take ten there.
    // Tests that take seconds on their own set a longer time-out of their own.
    testTimeout: 30_000,
    // The export writes the Markdown sheet's export block into its files: tests read that sheet
    // as its text (other style sheets stay empty under test).
    css: { include: [/styles\/markdown\.css/] },
  },
})
