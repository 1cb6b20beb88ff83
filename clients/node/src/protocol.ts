// The answers of axbridge's actions, as docs/protocol.schema.json describes them.

/**
 * A value outside the known ones, still typed as a string: a newer axbridge
 * may answer it, and editors still offer the known ones.
 */
export type Other = string & {};

/** A rectangle in global coordinates, as a request gives it: origin top-left of the primary display, y down. */
export interface Bounds {
  x: number;
  y: number;
  width: number;
  height: number;
}

/**
 * A rectangle as an answer reports it: a coordinate the platform gave as no
 * number (NaN, an infinity) comes back as null.
 */
export interface ReportedBounds {
  x: number | null;
  y: number | null;
  width: number | null;
  height: number | null;
}

export interface Status {
  trusted: boolean;
}

export type Platform = 'macos' | 'x11' | 'sway' | 'simulated';

/** The kinds of application axbridge manages. */
export type KnownAppKind =
  | 'claude-code'
  | 'codex'
  | 'terminal'
  | 'iterm'
  | 'ghostty'
  | 'warp'
  | 'vscode'
  | 'cursor'
  | 'quendrix';

export type AppKind = KnownAppKind | Other;

/** The actions that "hello" lists, in its order. */
export type KnownAction =
  | 'status'
  | 'list'
  | 'inspect'
  | 'exit-fullscreen'
  | 'fit'
  | 'restore'
  | 'locate'
  | 'hello'
  | 'displays'
  | 'focus';

export type Action = KnownAction | Other;

/** The roles axbridge reports (AT-SPI's are mapped to these names on Linux). */
export type KnownRole =
  | 'AXButton'
  | 'AXCheckBox'
  | 'AXComboBox'
  | 'AXGroup'
  | 'AXHeading'
  | 'AXImage'
  | 'AXLink'
  | 'AXList'
  | 'AXMenu'
  | 'AXMenuBar'
  | 'AXMenuItem'
  | 'AXRadioButton'
  | 'AXScrollArea'
  | 'AXSlider'
  | 'AXStaticText'
  | 'AXTabGroup'
  | 'AXTable'
  | 'AXTextArea'
  | 'AXTextField'
  | 'AXToolbar'
  | 'AXUnknown'
  | 'AXWebArea'
  | 'AXWindow';

export type Role = KnownRole | Other;

/** A row of the application table: a bundle identifier (macOS), a WM_CLASS class or application id (Linux). */
export interface AppRow {
  identity: string;
  kind: AppKind;
}

/** Why "trusted" is false. */
export type UntrustedReason =
  /** macOS: the Accessibility permission is missing (also a simulated desktop that is not trusted). */
  | 'no-permission'
  /** X11: no X server reached. */
  | 'no-display'
  /** X11: no window manager, or one without _NET_CLIENT_LIST and _NET_MOVERESIZE_WINDOW. */
  | 'no-window-manager';

export interface Hello {
  version: string;
  /** Grows with every change a host can see; 1 was the first protocol alone. */
  protocol: number;
  platform: Platform;
  trusted: boolean;
  /** Present exactly when "trusted" is false. */
  reason?: UntrustedReason;
  actions: Action[];
  limits: {
    line: number;
    windowsPerApp: number;
    searchElements: number;
    searchSeconds: number;
    candidates: number;
    editables: number;
  };
  /** The application table in force (the built-in one with the rows of `--apps FILE`), sorted by identity. */
  apps: AppRow[];
}

export interface Display {
  frame: ReportedBounds;
  /** What windows may use: without the menu bar and the Dock (on X11 the work area). */
  visible: ReportedBounds;
  primary: boolean;
}

export interface ListedWindow {
  /** Stable for the life of the process while the window exists. */
  id: string;
  /** The application's kind: "terminal", "vscode", "claude-code"... */
  app: AppKind;
  /** 1-based position in its own application's window list. */
  number: number;
  bounds: ReportedBounds;
  title: string | null;
  pid: number;
  fullscreen: boolean;
  minimized: boolean;
}

export interface WindowList {
  trusted: boolean;
  windows: ListedWindow[];
}

/** A window that is still there, as "inspect", "fit", "restore", "exit-fullscreen" and "focus" report it. */
export interface LiveWindowReport {
  vanished: false;
  bounds: ReportedBounds;
  fullscreen: boolean;
  visible: boolean;
  /** The frontmost application's pid, 0 when there is none. */
  frontPid: number;
  targetPid: number;
}

/** The window vanished on the way (the wire's `{"visible": false}` alone). */
export interface VanishedWindowReport {
  vanished: true;
  visible: false;
}

/** What "inspect", "fit", "restore", "exit-fullscreen" and "focus" answer; `vanished` tells which. */
export type WindowReport = LiveWindowReport | VanishedWindowReport;

export interface LocateQuery {
  /** Roles compared exactly, such as "AXButton". */
  roles?: Role[];
  /** Texts looked for in titles and descriptions; the first that matches decides. */
  needles?: string[];
  /** Elements whose title or description contains one of these are left out. */
  exclude?: string[];
}

export interface Candidate {
  rect: ReportedBounds;
  role: Role;
  /** Index of the needle that matched. */
  needle: number;
  kind: 'exact' | 'prefix' | 'contains';
}

export interface Located {
  nodes: number;
  candidates: Candidate[];
  editables: ReportedBounds[];
  /** False when the time budget or the element limit stopped the walk, or the application did not answer. */
  complete: boolean;
  /**
   * "unreachable" when the window's own children could not be read (no
   * accessibility tree to reach, an application that exposes none or does not
   * answer): nothing could be looked at, which is not "nothing found".
   */
  tree: 'reachable' | 'unreachable';
}

/** The codes axbridge answers with. */
export type BridgeErrorCode =
  | 'INVALID_REQUEST'
  | 'NATIVE_FAILED'
  | 'PERMISSION_REQUIRED'
  | 'WINDOW_NOT_FOUND'
  | 'EXIT_FULLSCREEN'
  | 'WINDOW_RESIZE_FAILED'
  | Other;

/** The codes of failures the client itself tells. */
export type ClientErrorCode =
  /** The call's own timeout passed before its answer came. */
  | 'TIMEOUT'
  /** The process could not be started, ended, or closed its output before answering. */
  | 'PROCESS_ENDED'
  /** close() was called before. */
  | 'CLOSED'
  /** An answer the client could not read, or one it did not expect. */
  | 'PROTOCOL'
  /** The call's fields could not be written as JSON (a cycle, a BigInt): nothing was sent. */
  | 'INVALID_ARGUMENT'
  /** The call's AbortSignal fired before its answer came. */
  | 'ABORTED';

export type ErrorCode = BridgeErrorCode | ClientErrorCode;

/** The event lines axbridge writes while watching, by their "event". */
export interface WatchEvents {
  /** A window of a managed application appeared; list to get its id. */
  'window-opened': { event: 'window-opened'; app: AppKind; pid: number; title: string | null; bounds: Bounds | null };
  'window-closed': { event: 'window-closed'; window: string };
  /** Not for axbridge's own writes; changes waiting to be written come as one, with the latest bounds. */
  'window-moved': { event: 'window-moved'; window: string; bounds: Bounds };
  'window-title': { event: 'window-title'; window: string; title: string };
  /** The frontmost application or its focused window changed; `window` is null when not listed. */
  focus: { event: 'focus'; pid: number | null; window: string | null };
  'app-launched': { event: 'app-launched'; app: AppKind; pid: number };
  'app-quit': { event: 'app-quit'; app: AppKind; pid: number };
  trust: { event: 'trust'; trusted: boolean };
}

export type WatchEvent = WatchEvents[keyof WatchEvents];
