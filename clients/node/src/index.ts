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
  Located,
  LocateQuery,
  Status,
  WatchEvent,
  WatchEvents,
  WindowList,
  WindowReport,
} from './protocol.js';

export type * from './protocol.js';

/** A call that failed: axbridge's own code, or one of the client's. */
export class AxBridgeError extends Error {
  readonly code: ErrorCode;
  /** The request's id, when the call had been sent. */
  readonly id: number | undefined;

  constructor(code: ErrorCode, message: string, id?: number) {
    super(message);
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
  /** Called with each line axbridge writes on standard error. */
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

export interface CallOptions {
  timeoutMs?: number;
}

interface Pending {
  id: number;
  action: string;
  resolve: (data: unknown) => void;
  reject: (error: AxBridgeError) => void;
  timer: NodeJS.Timeout | undefined;
  /** Its timeout passed: the answer is still awaited, to keep the order, and dropped. */
  abandoned: boolean;
}

// Far more than any action takes (a restore into full screen: about 3.7 s).
const defaultTimeoutMs = 30_000;

/** Typed listeners for the event lines of `watch()`; 'event' gets every one. */
export interface AxBridge {
  on<K extends keyof WatchEvents>(event: K, listener: (event: WatchEvents[K]) => void): this;
  on(event: 'event', listener: (event: WatchEvent) => void): this;
  once<K extends keyof WatchEvents>(event: K, listener: (event: WatchEvents[K]) => void): this;
  once(event: 'event', listener: (event: WatchEvent) => void): this;
  off<K extends keyof WatchEvents>(event: K, listener: (event: WatchEvents[K]) => void): this;
  off(event: 'event', listener: (event: WatchEvent) => void): this;
}

/**
 * One running axbridge (or axbridge-sim). Calls may overlap; answers come in
 * request order. Every pending call fails, never hangs, when the process
 * ends; the host's own exit is never held up by it, and at that exit its
 * standard input closes, so axbridge puts the windows back.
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
  private readonly closeAtExit = () => this.child.stdin.destroy();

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
        process.off('exit', this.closeAtExit);
        this.end(`axbridge ended (${signal ? `signal ${signal}` : `status ${code}`})`);
        resolve(this.pid === undefined ? null : code);
      });
    });
    // No pid: it never ran.
    this.child.on('error', (error) => this.end(`axbridge could not be started: ${error.message}`));
    // EPIPE when the process ended early: 'close' tells the calls why.
    this.child.stdin.on('error', () => {});
    this.child.stdout.setEncoding('utf8');
    this.child.stdout.on('data', (chunk: string) => this.take(chunk));
    let errors = '';
    this.child.stderr.setEncoding('utf8');
    this.child.stderr.on('data', (chunk: string) => {
      errors += chunk;
      const lines = errors.split('\n');
      errors = lines.pop() ?? '';
      for (const line of lines) options.onStderr?.(line);
    });
    process.once('exit', this.closeAtExit);
    this.idle();
  }

  /** Starts axbridge (`command` is its path) with pipes on its standard streams. */
  static start(command: string, options: StartOptions = {}): AxBridge {
    return new AxBridge(command, options);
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
    return this.call('inspect', { window }, options);
  }

  /** Moves and resizes the window; `fullscreen` asks that it go back into full screen at exit. */
  fit(window: string, bounds: Bounds, fit: { fullscreen?: boolean } = {}, options?: CallOptions): Promise<WindowReport> {
    return this.call('fit', { window, bounds, ...fit }, options);
  }

  restore(window: string, bounds: Bounds, restore: { fullscreen?: boolean } = {}, options?: CallOptions): Promise<WindowReport> {
    return this.call('restore', { window, bounds, ...restore }, options);
  }

  exitFullscreen(window: string, options?: CallOptions): Promise<WindowReport> {
    return this.call('exit-fullscreen', { window }, options);
  }

  /** Raises the window and activates its application, without moving it. */
  focus(window: string, options?: CallOptions): Promise<WindowReport> {
    return this.call('focus', { window }, options);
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
   * with the answer's "data".
   */
  call<T>(action: string, fields: Record<string, unknown> = {}, options: CallOptions = {}): Promise<T> {
    if (this.closing) return Promise.reject(new AxBridgeError('CLOSED', `${action}: the client was closed`));
    if (this.ended) return Promise.reject(this.ended);
    const id = this.nextId++;
    return new Promise<T>((resolve, reject) => {
      const entry: Pending = {
        id,
        action,
        resolve: resolve as (data: unknown) => void,
        reject,
        timer: undefined,
        abandoned: false,
      };
      const timeoutMs = options.timeoutMs ?? this.timeoutMs;
      entry.timer = setTimeout(() => {
        entry.abandoned = true;
        reject(new AxBridgeError('TIMEOUT', `${action}: no answer within ${timeoutMs} ms`, id));
        this.idle();
      }, timeoutMs);
      this.pending.push(entry);
      this.busy();
      this.child.stdin.write(JSON.stringify({ ...fields, id, action }) + '\n');
    });
  }

  /**
   * Ends axbridge's standard input (it puts every fitted window back) and
   * resolves with its exit status once it has exited (null when it was
   * ended by a signal or never started). Calls made after it fail at once.
   */
  close(): Promise<number | null> {
    this.closing = true;
    this.child.stdin.end();
    this.busy();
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
    if (entry.timer) clearTimeout(entry.timer);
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
      entry.reject(new AxBridgeError(code as ErrorCode, `${entry.action}: ${code}`, entry.id));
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
    this.emit(kind, event);
    this.emit('event', event);
    return true;
  }

  private end(reason: string): void {
    this.ended ??= new AxBridgeError('PROCESS_ENDED', reason);
    while (this.pending.length) {
      const entry = this.pending.shift()!;
      if (entry.timer) clearTimeout(entry.timer);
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
