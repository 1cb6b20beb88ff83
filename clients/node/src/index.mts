// The client for ES modules: the CommonJS one itself, so that a host that
// loads both forms shares one module (one exit listener, one AxBridgeError).
export {
  AxBridge,
  AxBridgeError,
  BinaryNotFoundError,
  defaultJournalPath,
  platformPackage,
  requestBounds,
  resolveBinary,
} from './index.js';
export type * from './index.js';
