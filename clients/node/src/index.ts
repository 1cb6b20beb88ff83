import { spawn, type ChildProcessWithoutNullStreams } from 'node:child_process';
import { EventEmitter } from 'node:events';
import type { Socket } from 'node:net';
import { homedir } from 'node:os';
import { join } from 'node:path';

import type {
  Bounds,
  Display,
  ErrorCode,
  Hello,
  LiveWindowReport,
  Located,
  LocateQuery,
  ReportedBounds,
  Status,
  WatchEvent,
  WatchEvents,
  WindowList,
  WindowReport,
} from './protocol.js';
import { resolveBinary } from './resolve.js';

export type * from './protocol.js';
export { BinaryNotFoundError, platformPackage, resolveBinary } from './resolve.js';
export type { BinaryName, ResolveOptions } from './resolve.js';

/** A call that failed: axbridge's own code, or one of the client's. */
export class AxBridgeError extends Error {
  readonly code: ErrorCode;
  /** The request's id, when the call had been sent. */
  readonly id: number | undefined;

  constructor(code: ErrorCode, message: string, id?: number, options?: { cause?: unknown }) {
    super(message, options);
    this.name = 'AxBridgeError';
    this.code = code;
    this.id = id;
  }
}

export interface StartOptions {
  /** Arguments after the command: a scenario for axbridge-sim, say. */
  args?: string[];
  /** How long a call waits for its answer unless it says otherwise; default 30 s. */
  timeoutMs?: number;
  env?: NodeJS.ProcessEnv;
  /** Called with each line axbridge writes on standard error (as the 'stderr' event). */
  onStderr?: (line: string) => void;
  /**
   * Keeps axbridge's journal in this file (`--journal`), so that the windows
   * come back even when axbridge is killed; `true`: at defaultJournalPath().
   */
  journal?: string | boolean;
}

/**
 * Where a host keeps the journal of one axbridge by default: `NAME.journal`
 * in XDG_RUNTIME_DIR on Linux (else XDG_CACHE_HOME or ~/.cache), in
 * ~/Library/Caches on macOS. A host that runs several at once gives each a name.
 */
export function defaultJournalPath(
  name = 'axbridge',
  where: { env?: NodeJS.ProcessEnv; platform?: NodeJS.Platform; home?: string } = {},
): string {
  const env = where.env ?? process.env;
  const home = where.home ?? homedir();
  const platform = where.platform ?? process.platform;
  const folder = platform === 'darwin'
    ? join(home, 'Library', 'Caches')
    : env.XDG_RUNTIME_DIR || env.XDG_CACHE_HOME || join(home, '.cache');
  return join(folder, `${name}.journal`);
}


/**
 * The bounds as a request takes them, when every coordinate of the reported
 * ones is a number (a window's listed bounds, to restore it later, say).
 */
export function requestBounds(bounds: ReportedBounds): Bounds | undefined {
  const { x, y, width, height } = bounds;
  return x === null || y === null || width === null || height === null ? undefined : { x, y, width, height };
}

export interface CallOptions {
  /** How long the call waits for its answer; by default the client's. */
  timeoutMs?: number;
  /** Fails the call at once with "ABORTED"; its answer, should it come, is dropped. */
  signal?: AbortSignal;
}

/** What "fit" and "restore" take beside the window and its bounds. */
export interface PlaceOptions extends CallOptions {
  /** Asks that the window go back into full screen at exit. */
  fullscreen?: boolean;
}

export interface CloseOptions {
  /**
   * How long axbridge has to put the windows back and exit once its input
   * ends; then SIGTERM, and as long again before SIGKILL. By default the
   * client's call timeout.
   */
  timeoutMs?: number;
}

/** Each event line of `watch()` under its kind ('window-moved', 'focus', ...). */
export type WatchEventArgs = { [K in keyof WatchEvents]: [event: WatchEvents[K]] };

/** The events an AxBridge emits, with their arguments. */
export interface AxBridgeEvents extends WatchEventArgs {
  /** The process ended: its status, or the signal that ended it; both null when it never started. */
  exit: [code: number | null, signal: NodeJS.Signals | null];
  /** A line axbridge wrote on standard error, without its line ending. */
  stderr: [line: string];
  /** Every event line of `watch()`, whatever its kind. */
  event: [event: WatchEvent];
}

// Only these kinds are emitted under their own name: a line can never raise
// 'exit', 'stderr' or 'error' on the bridge.
const watchKinds: ReadonlySet<string> = new Set<keyof WatchEvents>([
  'window-opened',
  'window-closed',
  'window-moved',
  'window-title',
  'focus',
  'app-launched',
  'app-quit',
  'trust',
]);

interface Pending {
  id: number;
  action: string;
  resolve: (data: unknown) => void;
  reject: (error: AxBridgeError) => void;
  /** Clears the call's timer and its abort listener. */
  release: () => void;
  /** Its timeout passed or it was aborted: the answer is still awaited, to keep the order, and dropped. */
  abandoned: boolean;
}

// Far more than any action takes (a restore into full screen: about 3.7 s).
const defaultTimeoutMs = 30_000;

// One listener on the host's exit for every bridge: at that exit each
// process's standard input closes, so each puts its windows back.
const running = new Set<ChildProcessWithoutNullStreams>();
let closingAtExit = false;

function closeAtExit(child: ChildProcessWithoutNullStreams): void {
  running.add(child);
  if (closingAtExit) return;
  closingAtExit = true;
  process.on('exit', () => {
    for (const each of running) each.stdin.destroy();
  });
}

export interface AxBridge {
  on<E extends keyof AxBridgeEvents>(event: E, listener: (...args: AxBridgeEvents[E]) => void): this;
  once<E extends keyof AxBridgeEvents>(event: E, listener: (...args: AxBridgeEvents[E]) => void): this;
  off<E extends keyof AxBridgeEvents>(event: E, listener: (...args: AxBridgeEvents[E]) => void): this;
}

/**
 * One running axbridge (or axbridge-sim). Calls may overlap; answers come in
 * request order. Every pending call fails, never hangs, when the process
 * ends; the host's own exit is never held up by it, and at that exit its
 * standard input closes, so axbridge puts the windows back. Emits 'exit',
 * 'stderr' and, after watch(), the event lines (AxBridgeEvents).
 */
export class AxBridge extends EventEmitter {
  readonly pid: number | undefined;
  private readonly child: ChildProcessWithoutNullStreams;
  private readonly timeoutMs: number;
  private readonly pending: Pending[] = [];
  private nextId = 1;
  private buffer = '';
  private ended: AxBridgeError | undefined;
  private closing = false;
  // While watching, events may come with no call pending: the process holds the event loop.
  private watching = false;
  private readonly exited: Promise<number | null>;

  private constructor(command: string, options: StartOptions) {
    super();
    this.timeoutMs = options.timeoutMs ?? defaultTimeoutMs;
    const journal = options.journal === true ? defaultJournalPath() : options.journal || undefined;
    this.child = spawn(command, [...(options.args ?? []), ...(journal ? ['--journal', journal] : [])], {
      stdio: ['pipe', 'pipe', 'pipe'],
      env: options.env ?? process.env,
    });
    this.pid = this.child.pid;
    this.exited = new Promise((resolve) => {
      this.child.on('close', (code, signal) => {
        running.delete(this.child);
        this.end(`axbridge ended (${signal ? `signal ${signal}` : `status ${code}`})`);
        const started = this.pid !== undefined;
        resolve(started ? code : null);
        this.emit('exit', started ? code : null, started ? signal : null);
      });
    });
    // No pid: it never ran.
    this.child.on('error', (error) => this.end(`axbridge could not be started: ${error.message}`));
    // EPIPE when the process ended early: 'close' tells the calls why.
    this.child.stdin.on('error', () => {});
    this.child.stdout.setEncoding('utf8');
    this.child.stdout.on('data', (chunk: string) => this.take(chunk));
    let errors = '';
    const said = (line: string) => {
      const text = line.endsWith('\r') ? line.slice(0, -1) : line;
      options.onStderr?.(text);
      this.emit('stderr', text);
    };
    this.child.stderr.setEncoding('utf8');
    this.child.stderr.on('data', (chunk: string) => {
      errors += chunk;
      const lines = errors.split('\n');
      errors = lines.pop() ?? '';
      for (const line of lines) said(line);
    });
    // The last line, when the process ended without its newline.
    this.child.stderr.on('end', () => {
      if (errors !== '') said(errors);
      errors = '';
    });
    if (this.pid !== undefined) closeAtExit(this.child);
    this.idle();
  }

  /**
   * Starts axbridge with pipes on its standard streams: `command` is its
   * path; without one, the binary resolveBinary() finds.
   */
  static start(options?: StartOptions): AxBridge;
  static start(command: string, options?: StartOptions): AxBridge;
  static start(command?: string | StartOptions, options: StartOptions = {}): AxBridge {
    if (typeof command === 'string') return new AxBridge(command, options);
    const given = command ?? {};
    return new AxBridge(resolveBinary(given.env ? { env: given.env } : {}), given);
  }

  status(options?: CallOptions): Promise<Status> {
    return this.call('status', {}, options);
  }

  hello(options?: CallOptions): Promise<Hello> {
    return this.call('hello', {}, options);
  }

  displays(options?: CallOptions): Promise<Display[]> {
    return this.call<{ displays: Display[] }>('displays', {}, options).then((data) => data.displays);
  }

  list(options?: CallOptions): Promise<WindowList> {
    return this.call('list', {}, options);
  }

  inspect(window: string, options?: CallOptions): Promise<WindowReport> {
    return this.call('inspect', { window }, options).then(report);
  }

  /** Moves and resizes the window; `fullscreen` asks that it go back into full screen at exit. */
  fit(window: string, bounds: Bounds, options: PlaceOptions = {}): Promise<WindowReport> {
    return this.call('fit', place(window, bounds, options), options).then(report);
  }

  restore(window: string, bounds: Bounds, options: PlaceOptions = {}): Promise<WindowReport> {
    return this.call('restore', place(window, bounds, options), options).then(report);
  }

  exitFullscreen(window: string, options?: CallOptions): Promise<WindowReport> {
    return this.call('exit-fullscreen', { window }, options).then(report);
  }

  /** Raises the window and activates its application, without moving it. */
  focus(window: string, options?: CallOptions): Promise<WindowReport> {
    return this.call('focus', { window }, options).then(report);
  }

  locate(window: string, query: LocateQuery, options?: CallOptions): Promise<Located> {
    return this.call('locate', { window, ...query }, options);
  }

  /**
   * Starts the event lines: each is emitted under its kind ('window-moved',
   * 'focus', ...) and as 'event'. Until unwatch(), the process holds the event loop.
   */
  watch(options?: CallOptions): Promise<boolean> {
    return this.call<{ watching: boolean }>('watch', {}, options).then((data) => {
      this.watching = data.watching;
      // The answer let go of the event loop before this: events may come yet.
      if (this.watching && !this.closing && !this.ended) this.busy();
      return data.watching;
    });
  }

  /** Stops the event lines. */
  unwatch(options?: CallOptions): Promise<boolean> {
    return this.call<{ watching: boolean }>('unwatch', {}, options).then((data) => {
      this.watching = data.watching;
      this.idle();
      return data.watching;
    });
  }

  /**
   * Any action by name, for what the typed methods do not cover; resolves
   * with the answer's "data". Fields that JSON cannot hold fail this call
   * alone ("INVALID_ARGUMENT"), before anything is sent.
   */
  call<T>(action: string, fields: Record<string, unknown> = {}, options: CallOptions = {}): Promise<T> {
    if (this.closing) return Promise.reject(new AxBridgeError('CLOSED', `${action}: the client was closed`));
    if (this.ended) return Promise.reject(this.ended);
    const { signal } = options;
    if (signal?.aborted) return Promise.reject(aborted(action, signal));
    const id = this.nextId;
    let line: string;
    try {
      line = JSON.stringify({ ...fields, id, action }) + '\n';
    } catch (error) {
      const why = error instanceof Error ? error.message : String(error);
      return Promise.reject(new AxBridgeError('INVALID_ARGUMENT', `${action}: not writable as JSON: ${why}`, undefined, { cause: error }));
    }
    this.nextId++;
    return new Promise<T>((resolve, reject) => {
      const timeoutMs = options.timeoutMs ?? this.timeoutMs;
      const entry: Pending = {
        id,
        action,
        resolve: resolve as (data: unknown) => void,
        reject,
        release: () => {},
        abandoned: false,
      };
      const abandon = (error: AxBridgeError) => {
        entry.release();
        entry.abandoned = true;
        reject(error);
        this.idle();
      };
      const timer = setTimeout(() => abandon(new AxBridgeError('TIMEOUT', `${action}: no answer within ${timeoutMs} ms`, id)), timeoutMs);
      const onAbort = () => abandon(aborted(action, signal, id));
      signal?.addEventListener('abort', onAbort, { once: true });
      entry.release = () => {
        clearTimeout(timer);
        signal?.removeEventListener('abort', onAbort);
      };
      this.pending.push(entry);
      this.busy();
      this.child.stdin.write(line);
    });
  }

  /** Sends the process a signal (SIGTERM by default); false when it could not be sent. */
  kill(signal: NodeJS.Signals | number = 'SIGTERM'): boolean {
    return this.child.kill(signal);
  }

  /**
   * Ends axbridge's standard input (it puts every fitted window back) and
   * resolves with its exit status once it has exited (null when it was
   * ended by a signal or never started). A process that has not exited
   * within `timeoutMs` gets SIGTERM, then SIGKILL. Calls made after it fail
   * at once.
   */
  close(options: CloseOptions = {}): Promise<number | null> {
    this.closing = true;
    this.child.stdin.end();
    this.busy();
    const graceMs = options.timeoutMs ?? this.timeoutMs;
    let kill: NodeJS.Timeout | undefined;
    const term = setTimeout(() => {
      this.child.kill('SIGTERM');
      kill = setTimeout(() => this.child.kill('SIGKILL'), graceMs);
    }, graceMs);
    void this.exited.then(() => {
      clearTimeout(term);
      clearTimeout(kill);
    });
    return this.exited;
  }

  private take(chunk: string): void {
    this.buffer += chunk;
    let at: number;
    while ((at = this.buffer.indexOf('\n')) >= 0) {
      const line = this.buffer.slice(0, at);
      this.buffer = this.buffer.slice(at + 1);
      this.answer(line);
    }
  }

  // Answers come in request order, so each line is the oldest pending call's;
  // event lines (no id) come between them.
  private answer(line: string): void {
    if (line.includes('"event":') && this.emitEvent(line)) return;
    const entry = this.pending.shift();
    if (!entry) return;
    entry.release();
    this.idle();
    if (entry.abandoned) return;
    let answer: { id?: unknown; ok?: unknown; data?: unknown; error?: unknown };
    try {
      answer = JSON.parse(line);
    } catch {
      entry.reject(new AxBridgeError('PROTOCOL', `${entry.action}: unreadable answer ${JSON.stringify(line.slice(0, 200))}`, entry.id));
      return;
    }
    // Id 0: axbridge could not read the request's id (it never happens to well-formed lines).
    if (answer === null || typeof answer !== 'object' || (answer.id !== entry.id && answer.id !== 0)) {
      entry.reject(new AxBridgeError('PROTOCOL', `${entry.action}: an answer for id ${JSON.stringify(answer?.id)} where ${entry.id} was due`, entry.id));
      return;
    }
    if (answer.ok === true) {
      entry.resolve(answer.data);
    } else {
      const code = typeof answer.error === 'string' ? answer.error : 'PROTOCOL';
      entry.reject(new AxBridgeError(code, `${entry.action}: ${code}`, entry.id));
    }
  }

  private emitEvent(line: string): boolean {
    let event: unknown;
    try {
      event = JSON.parse(line);
    } catch {
      return false;
    }
    if (event === null || typeof event !== 'object' || 'id' in event || !('event' in event)) return false;
    const kind = String((event as { event: unknown }).event);
    if (watchKinds.has(kind)) this.emit(kind, event);
    this.emit('event', event);
    return true;
  }

  private end(reason: string): void {
    this.ended ??= new AxBridgeError('PROCESS_ENDED', reason);
    for (const entry of this.pending.splice(0)) {
      entry.release();
      if (!entry.abandoned) entry.reject(new AxBridgeError('PROCESS_ENDED', `${entry.action}: ${reason}`, entry.id));
    }
  }

  // The process and its pipes hold the host's event loop only while an answer is awaited.
  private busy(): void {
    this.child.ref();
    for (const pipe of this.pipes()) pipe.ref();
  }

  private idle(): void {
    if (this.closing || this.watching || this.pending.some((entry) => !entry.abandoned)) return;
    this.child.unref();
    for (const pipe of this.pipes()) pipe.unref();
  }

  // Pipes to a child process are sockets.
  private pipes(): Socket[] {
    return [this.child.stdin, this.child.stdout, this.child.stderr] as unknown[] as Socket[];
  }
}

function aborted(action: string, signal: AbortSignal | undefined, id?: number): AxBridgeError {
  return new AxBridgeError('ABORTED', `${action}: aborted`, id, { cause: signal?.reason });
}

function place(window: string, bounds: Bounds, options: PlaceOptions): Record<string, unknown> {
  return { window, bounds, ...(options.fullscreen === undefined ? {} : { fullscreen: options.fullscreen }) };
}

// The wire tells a vanished window by its lack of "bounds"; the report says it outright.
function report(data: unknown): WindowReport {
  const wire = data as Omit<LiveWindowReport, 'vanished'> | { visible: false };
  return 'bounds' in wire ? { vanished: false, ...wire } : { vanished: true, visible: false };
}
