// The client against axbridge-sim on the repository's scenarios, and against
// a fake process that misbehaves. AXBRIDGE_SIM names the simulator; by
// default the one in build/.
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { existsSync, mkdtempSync, readFileSync, rmSync, statSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { test } from 'node:test';

import { AxBridge, defaultJournalPath, requestBounds, type WatchEvent, type WatchEvents } from '../src/index.mjs';
import { demo, fakeBridge, here, rejectsWith, repository, sim } from './support.mjs';

test('every action answers with its typed data on the demo desktop', async () => {
  const bridge = AxBridge.start(sim, { args: [demo] });
  const hello = await bridge.hello();
  assert.equal(hello.platform, 'simulated');
  assert.ok(hello.actions.includes('locate'));
  assert.equal(hello.limits.searchElements, 6000);
  assert.equal(hello.protocol, 2);
  assert.equal(hello.reason, undefined);
  assert.ok(hello.actions.includes('focus'));
  assert.deepEqual(hello.apps.find((row) => row.identity === 'com.apple.Terminal'), { identity: 'com.apple.Terminal', kind: 'terminal' });
  assert.deepEqual(await bridge.status(), { trusted: true });
  const displays = await bridge.displays();
  assert.equal(displays.filter((d) => d.primary).length, 1);

  const { trusted, windows } = await bridge.list();
  assert.equal(trusted, true);
  assert.deepEqual(windows.map((w) => w.app), ['terminal', 'terminal', 'vscode', 'claude-code']);
  const terminal = windows[0]!;
  const claude = windows[3]!;

  const fitted = await bridge.fit(terminal.id, { x: 10, y: 40, width: 700, height: 500 });
  assert.ok('bounds' in fitted);
  assert.deepEqual(fitted.bounds, { x: 10, y: 40, width: 700, height: 500 });
  assert.deepEqual(await bridge.inspect(terminal.id), fitted);
  const restored = await bridge.restore(terminal.id, requestBounds(terminal.bounds)!);
  assert.ok('bounds' in restored);
  assert.deepEqual(restored.bounds, terminal.bounds);
  const windowed = await bridge.exitFullscreen(claude.id);
  assert.ok('fullscreen' in windowed && windowed.fullscreen === false);
  const focused = await bridge.focus(terminal.id);
  assert.ok('bounds' in focused && focused.visible);
  assert.deepEqual(focused.bounds, terminal.bounds, 'focus moves nothing');

  const found = await bridge.locate(claude.id, { roles: ['AXButton'], needles: ['Send', 'Stop', 'New chat', 'Settings'], exclude: ['disabled'] });
  assert.deepEqual(found.candidates.map((c) => [c.needle, c.kind]), [[2, 'exact'], [3, 'exact'], [0, 'prefix']]);
  assert.equal(found.editables.length, 2);
  assert.equal(found.complete, true);
  assert.equal(found.tree, 'reachable');
  assert.equal(await bridge.close(), 0);
});

test('hello says why it is not trusted, and shows the table that --apps gives', async () => {
  const dir = mkdtempSync(join(tmpdir(), 'axbridge-client-'));
  try {
    const scenario = join(dir, 'untrusted.json');
    writeFileSync(scenario, JSON.stringify({ ...JSON.parse(readFileSync(demo, 'utf8')), trusted: false }));
    const apps = join(dir, 'apps.json');
    writeFileSync(apps, JSON.stringify({ identities: { 'com.apple.Terminal': 'iterm' } }));
    const bridge = AxBridge.start(sim, { args: [scenario, '--apps', apps] });
    const hello = await bridge.hello();
    assert.equal(hello.trusted, false);
    assert.equal(hello.reason, 'no-permission');
    assert.deepEqual(hello.apps.find((row) => row.identity === 'com.apple.Terminal')?.kind, 'iterm');
    assert.equal(await bridge.close(), 0);
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
});

test('failures carry the code axbridge answered, and the session goes on', async () => {
  const bridge = AxBridge.start(sim, { args: [demo] });
  const missing = await rejectsWith(bridge.inspect('no-such-window'), 'WINDOW_NOT_FOUND');
  assert.equal(typeof missing.id, 'number');
  const { windows } = await bridge.list();
  await rejectsWith(bridge.fit(windows[0]!.id, { x: 0, y: 0, width: 10, height: 10 }), 'WINDOW_RESIZE_FAILED');
  // An action axbridge does not know is taken for a window action without a window.
  await rejectsWith(bridge.call('no-such-action'), 'WINDOW_NOT_FOUND');
  assert.deepEqual(await bridge.status(), { trusted: true });
  assert.equal(await bridge.close(), 0);
});

test('overlapping calls get their own answers, in request order', async () => {
  const bridge = AxBridge.start(sim, { args: [demo] });
  const { windows } = await bridge.list();
  const calls = Array.from({ length: 40 }, (_, i) =>
    i % 2 ? bridge.inspect(windows[i % windows.length]!.id) : bridge.status());
  const answers = await Promise.all(calls);
  answers.forEach((answer, i) => {
    if (i % 2) assert.ok('visible' in answer, JSON.stringify(answer));
    else assert.deepEqual(answer, { trusted: true });
  });
  assert.equal(await bridge.close(), 0);
});

test('close ends the session: the windows go back, later calls fail at once', async () => {
  const dir = mkdtempSync(join(tmpdir(), 'axbridge-client-'));
  try {
    const final = join(dir, 'final.json');
    const bridge = AxBridge.start(sim, { args: [demo, '--final', final] });
    const { windows } = await bridge.list();
    await bridge.fit(windows[0]!.id, { x: 300, y: 300, width: 400, height: 300 });
    assert.equal(await bridge.close(), 0);
    await rejectsWith(bridge.status(), 'CLOSED');
    const state = JSON.parse(readFileSync(final, 'utf8'));
    const attrs = state.elements[Object.keys(state.elements).find((name) =>
      state.elements[name].attrs.AXTitle === windows[0]!.title)!].attrs;
    assert.deepEqual([attrs.AXPosition, attrs.AXSize], [{ point: [0, 25] }, { size: [1512, 957] }]);
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
});

test('with a journal, a killed axbridge leaves the record that the next one puts the window back from', async () => {
  const dir = mkdtempSync(join(tmpdir(), 'axbridge-client-'));
  try {
    const journal = join(dir, 'axbridge.journal');
    const first = AxBridge.start(sim, { args: [demo], journal });
    const { windows } = await first.list();
    await first.fit(windows[0]!.id, { x: 300, y: 300, width: 400, height: 300 });
    assert.equal(statSync(journal).mode & 0o777, 0o600);
    process.kill(first.pid!, 'SIGKILL');
    assert.equal(await first.close(), null);
    assert.equal(JSON.parse(readFileSync(journal, 'utf8')).records.length, 1);
    // The same desktop as the killed one left it: the window where the fit put it.
    const left = JSON.parse(readFileSync(demo, 'utf8'));
    const name = Object.keys(left.elements).find((n) => left.elements[n].attrs.AXTitle === windows[0]!.title)!;
    Object.assign(left.elements[name].attrs, { AXPosition: { point: [300, 300] }, AXSize: { size: [400, 300] } });
    const scenario = join(dir, 'left.json');
    writeFileSync(scenario, JSON.stringify(left));
    const said: string[] = [];
    const second = AxBridge.start(sim, { args: [scenario], journal, onStderr: (line) => said.push(line) });
    const [again] = (await second.list()).windows;
    assert.deepEqual(again!.bounds, windows[0]!.bounds);
    assert.equal(await second.close(), 0);
    assert.match(said.join('\n'), /put back at/);
    assert.equal(existsSync(journal), false);
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
});

test('the default journal lives in the runtime folder on Linux and in the caches on macOS', () => {
  assert.equal(defaultJournalPath('host', { env: { XDG_RUNTIME_DIR: '/run/user/1000' }, platform: 'linux' }),
    '/run/user/1000/host.journal');
  assert.equal(defaultJournalPath('host', { env: {}, platform: 'darwin', home: '/Users/me' }),
    '/Users/me/Library/Caches/host.journal');
  assert.equal(defaultJournalPath('host', { env: {}, platform: 'linux', home: '/home/me' }), '/home/me/.cache/host.journal');
  assert.equal(defaultJournalPath(undefined, { env: { XDG_RUNTIME_DIR: '/run/user/1000' }, platform: 'linux' }),
    '/run/user/1000/axbridge.journal');
});

test("a host that never closes still exits, and its exit puts the windows back", async () => {
  const dir = mkdtempSync(join(tmpdir(), 'axbridge-client-'));
  try {
    const final = join(dir, 'final.json');
    const host = `
      import { AxBridge } from ${JSON.stringify(join(here, '..', 'src', 'index.mjs'))};
      const bridge = AxBridge.start(${JSON.stringify(sim)}, { args: [${JSON.stringify(demo)}, '--final', ${JSON.stringify(final)}] });
      const { windows } = await bridge.list();
      await bridge.fit(windows[0].id, { x: 300, y: 300, width: 400, height: 300 });
      console.log(bridge.pid);`;
    const child = spawn(process.execPath, ['--input-type=module', '-e', host], { stdio: ['ignore', 'pipe', 'inherit'] });
    let out = '';
    child.stdout.on('data', (chunk) => (out += chunk));
    const status = await new Promise((done) => child.on('close', done));
    assert.equal(status, 0);
    // The host is gone; the simulator writes its final state once it has put the window back.
    const pid = Number(out.trim());
    while (isRunning(pid)) await new Promise((wake) => setImmediate(wake));
    const state = JSON.parse(readFileSync(final, 'utf8'));
    const attrs = Object.values<{ attrs: Record<string, unknown> }>(state.elements)
      .find((e) => e.attrs.AXTitle === 'zsh — 120×40')!.attrs;
    assert.deepEqual([attrs.AXPosition, attrs.AXSize], [{ point: [0, 25] }, { size: [1512, 957] }]);
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
});

function isRunning(pid: number): boolean {
  try {
    process.kill(pid, 0);
    return true;
  } catch {
    return false;
  }
}

test('a call whose answer never comes times out, alone, and the host can still close', async () => {
  const bridge = fakeBridge('silent', 5_000);
  const slow = bridge.status({ timeoutMs: 50 });
  await rejectsWith(slow, 'TIMEOUT');
  const pending = bridge.status();
  const closing = bridge.close();
  await rejectsWith(pending, 'PROCESS_ENDED');
  assert.equal(await closing, 0);
});

test('misbehaving processes fail the calls concerned with a clear error, never a hang', async (t) => {
  const cases: Array<[string, string]> = [
    ['garbage', 'PROTOCOL'],
    ['wrong-id', 'PROTOCOL'],
    ['exit-mid-call', 'PROCESS_ENDED'],
    ['exit-at-once', 'PROCESS_ENDED'],
  ];
  for (const [mode, code] of cases) {
    await t.test(mode, async () => {
      const bridge = fakeBridge(mode);
      const error = await rejectsWith(bridge.status(), code);
      assert.match(error.message, /^status: /);
      await bridge.close();
    });
  }
  await t.test('an unreadable line fails its call only: the next answer still finds its own', async () => {
    const bridge = fakeBridge('echo-after-garbage');
    const [first, second] = await Promise.allSettled([bridge.status(), bridge.status()]);
    assert.equal(first.status, 'rejected');
    assert.deepEqual(second, { status: 'fulfilled', value: { trusted: true } });
    await bridge.close();
  });
  await t.test('a command that cannot be started', async () => {
    const bridge = AxBridge.start(join(repository, 'no-such-program'));
    const error = await rejectsWith(bridge.status(), 'PROCESS_ENDED');
    assert.match(error.message, /could not be started|ended/);
    await rejectsWith(bridge.list(), 'PROCESS_ENDED');
    assert.equal(await bridge.close(), null);
  });
});

test('watch emits each event line under its kind and as "event", between the answers', async () => {
  const folder = mkdtempSync(join(tmpdir(), 'axbridge-watch-'));
  const scenario = join(folder, 'desktop.json');
  const pane = { attrs: { AXPosition: { point: [0, 25] }, AXSize: { size: [800, 600] }, AXTitle: 'one' } };
  writeFileSync(scenario, JSON.stringify({
    apps: [{ pid: 501, bundle: 'com.apple.Terminal', element: 'app' }],
    elements: { app: { attrs: { AXWindows: { elements: ['w1'] } } }, w1: pane },
    events: [
      { after: 2, attrs: { w1: { AXPosition: { point: [40, 50] } } } },
      { after: 2, attrs: { w1: { AXTitle: 'two' } } },
      { after: 4, attrs: { w1: { AXTitle: 'three' } } },
    ],
  }));
  const bridge = AxBridge.start(sim, { args: [scenario] });
  try {
    const { windows } = await bridge.list();
    const window = windows[0]!.id;
    const moved = new Promise<WatchEvents['window-moved']>((resolve) => bridge.once('window-moved', resolve));
    const seen: WatchEvent[] = [];
    bridge.on('event', (event) => seen.push(event));
    assert.equal(await bridge.watch(), true);
    assert.deepEqual(await moved, { event: 'window-moved', window, bounds: { x: 40, y: 50, width: 800, height: 600 } });
    assert.deepEqual(await bridge.status(), { trusted: true });
    assert.equal(await bridge.unwatch(), false);
    assert.deepEqual(await bridge.status(), { trusted: true });
    assert.deepEqual(seen, [
      { event: 'window-moved', window, bounds: { x: 40, y: 50, width: 800, height: 600 } },
      { event: 'window-title', window, title: 'two' },
    ]);
  } finally {
    await bridge.close();
    rmSync(folder, { recursive: true, force: true });
  }
});
