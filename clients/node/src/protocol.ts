// The answers of axbridge's actions, as docs/protocol.schema.json describes them.

/** A rectangle in global coordinates: origin top-left of the primary display, y down. */
export interface Bounds {
  x: number;
  y: number;
  width: number;
  height: number;
}

export interface Status {
  trusted: boolean;
}

export type Platform = 'macos' | 'x11' | 'simulated';

export interface Hello {
  version: string;
  platform: Platform;
  trusted: boolean;
  actions: string[];
  limits: {
    line: number;
    windowsPerApp: number;
    searchElements: number;
    searchSeconds: number;
    candidates: number;
    editables: number;
  };
}

export interface Display {
  frame: Bounds;
  /** What windows may use: without the menu bar and the Dock (on X11 the work area). */
  visible: Bounds;
  primary: boolean;
}

export interface ListedWindow {
  /** Stable for the life of the process while the window exists. */
  id: string;
  /** The application's kind: "terminal", "vscode", "claude-code"... */
  app: string;
  /** 1-based position in its own application's window list. */
  number: number;
  bounds: Bounds;
  title: string | null;
  pid: number;
  fullscreen: boolean;
  minimized: boolean;
}

export interface WindowList {
  trusted: boolean;
  windows: ListedWindow[];
}

/** What "inspect", "fit", "restore" and "exit-fullscreen" answer. */
export type WindowReport =
  | {
      bounds: Bounds;
      fullscreen: boolean;
      visible: boolean;
      /** The frontmost application's pid, 0 when there is none. */
      frontPid: number;
      targetPid: number;
    }
  /** The window vanished on the way. */
  | { visible: false };

export interface LocateQuery {
  /** Roles compared exactly, such as "AXButton". */
  roles?: string[];
  /** Texts looked for in titles and descriptions; the first that matches decides. */
  needles?: string[];
  /** Elements whose title or description contains one of these are left out. */
  exclude?: string[];
}

export interface Candidate {
  rect: Bounds;
  role: string;
  /** Index of the needle that matched. */
  needle: number;
  kind: 'exact' | 'prefix' | 'contains';
}

export interface Located {
  nodes: number;
  candidates: Candidate[];
  editables: Bounds[];
  /** False when the time budget or the element limit stopped the walk. */
  complete: boolean;
}

/** The codes axbridge answers with. */
export type BridgeErrorCode =
  | 'INVALID_REQUEST'
  | 'NATIVE_FAILED'
  | 'PERMISSION_REQUIRED'
  | 'WINDOW_NOT_FOUND'
  | 'EXIT_FULLSCREEN'
  | 'WINDOW_RESIZE_FAILED';

/** The codes of failures the client itself tells. */
export type ClientErrorCode =
  /** The call's own timeout passed before its answer came. */
  | 'TIMEOUT'
  /** The process could not be started, ended, or closed its output before answering. */
  | 'PROCESS_ENDED'
  /** close() was called before. */
  | 'CLOSED'
  /** An answer the client could not read, or one it did not expect. */
  | 'PROTOCOL';

export type ErrorCode = BridgeErrorCode | ClientErrorCode;
