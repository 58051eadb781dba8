// Imported first by main.js, so that modules reading `requestIdleCallback` when they load (the
// editor's parser among them) find it.
import { installIdleCallback } from './idleCallback.js'

installIdleCallback(window)
