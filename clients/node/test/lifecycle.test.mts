// The client's failure paths and lifecycle: calls that cannot be sent or are
// given up, the process's end and its standard error, and close on a process
// that will not exit.
import assert from 'node:assert/strict';
import { once } from 'node:events';
import { test } from 'node:test';

import { AxBridge } from '../src/index.mjs';
import { demo, fake, fakeBridge, rejectsWith, sim } from './support.mjs';

// What a test awaits from the process alone (its 'exit') must not end the
// host's event loop, which the client leaves free while no call is pending.
async function keepingAlive<T>(work: () => Promise<T>): Promise<T> {
  const alive = setInterval(() => {}, 1 << 30);
  try {
    return await work();
  } finally {
    clearInterval(alive);
  }
}

test('a call whose fields JSON cannot hold fails alone and at once, and the session goes on', async (t) => {
  const loop: Record<string, unknown> = {};
  loop.self = loop;
  const cases: Array<[string, Record<string, unknown>]> = [
    ['a cycle', { window: loop }],
    ['a BigInt', { window: 1n }],
  ];
  const bridge = AxBridge.start(sim, { args: [demo], timeoutMs: 5_000 });
  for (const [name, fields] of cases) {
    await t.test(name, async () => {
      const error = await rejectsWith(bridge.call('inspect', fields), 'INVALID_ARGUMENT');
      assert.equal(error.id, undefined, 'nothing was sent');
      assert.deepEqual(await bridge.status(), { trusted: true });
    });
  }
  assert.equal(await bridge.close(), 0);
});

test("standard error's last line comes without a newline, and no line keeps its carriage return", async () => {
  const said: string[] = [];
  const bridge = AxBridge.start(process.execPath, { args: [fake, 'stderr-unterminated'], onStderr: (line) => said.push(line) });
  assert.equal(await bridge.close(), 0);
  assert.deepEqual(said, ['first', 'last']);
});

test("'stderr' is emitted for each line, as onStderr gets it", async () => {
  const said: string[] = [];
  const events: string[] = [];
  const bridge = AxBridge.start(process.execPath, { args: [fake, 'stderr-unterminated'], onStderr: (line) => said.push(line) });
  bridge.on('stderr', (line) => events.push(line));
  await bridge.close();
  assert.deepEqual(events, said);
  assert.equal(events.length, 2);
});

test("'exit' tells how the process ended, also while no call is pending", async (t) => {
  await t.test('closed', async () => {
    const bridge = AxBridge.start(sim, { args: [demo] });
    await bridge.status();
    const exit = once(bridge, 'exit');
    await bridge.close();
    assert.deepEqual(await exit, [0, null]);
  });
  await t.test('killed while idle', () => keepingAlive(async () => {
    const bridge = fakeBridge('silent');
    const exit = once(bridge, 'exit');
    assert.equal(bridge.kill(), true);
    assert.deepEqual(await exit, [null, 'SIGTERM']);
    await rejectsWith(bridge.status(), 'PROCESS_ENDED');
  }));
  await t.test('never started', async () => {
    const bridge = AxBridge.start('/nonexistent/axbridge');
    const exit = once(bridge, 'exit');
    assert.equal(await bridge.close(), null);
    assert.deepEqual(await exit, [null, null]);
  });
});

test('close resolves on a stopped process, which it ends', { timeout: 20_000 }, async () => {
  const bridge = fakeBridge('silent');
  process.kill(bridge.pid!, 'SIGSTOP');
  assert.equal(await bridge.close({ timeoutMs: 50 }), null);
  assert.throws(() => process.kill(bridge.pid!, 0), { code: 'ESRCH' });
});

test('close ends a process that does not exit in time: SIGTERM, then SIGKILL', { timeout: 20_000 }, async (t) => {
  const cases: Array<[string, string, boolean]> = [
    ['one that keeps running without its input', 'SIGTERM', false],
    ['a stopped one', 'SIGKILL', true],
  ];
  for (const [name, signal, stopped] of cases) {
    await t.test(name, async () => {
      const bridge = fakeBridge('holds-on');
      const exit = once(bridge, 'exit');
      if (stopped) process.kill(bridge.pid!, 'SIGSTOP');
      assert.equal(await bridge.close({ timeoutMs: 50 }), null);
      assert.deepEqual(await exit, [null, signal]);
    });
  }
});

test('an aborted call fails at once; one aborted before it starts sends nothing', async () => {
  const bridge = fakeBridge('echo', 10_000);
  const before = new AbortController();
  before.abort();
  await rejectsWith(bridge.status({ signal: before.signal }), 'ABORTED');
  assert.deepEqual(await bridge.call('status'), { id: 1, action: 'status' });
  await bridge.close();

  const silent = fakeBridge('silent', 10_000);
  const during = new AbortController();
  const call = silent.status({ signal: during.signal });
  during.abort(new Error('the user went away'));
  const error = await rejectsWith(call, 'ABORTED');
  assert.equal((error.cause as Error).message, 'the user went away');
  await silent.close();
});

test('a call given up keeps its place: the late answer is dropped and the next call gets its own', async (t) => {
  const cases: Array<[string, (bridge: AxBridge) => Promise<unknown>]> = [
    ['timed out', (bridge) => bridge.status({ timeoutMs: 1 })],
    ['aborted', (bridge) => {
      const controller = new AbortController();
      const call = bridge.status({ signal: controller.signal });
      controller.abort();
      return call;
    }],
  ];
  for (const [name, giveUp] of cases) {
    await t.test(name, async () => {
      const bridge = fakeBridge('late', 10_000);
      await assert.rejects(giveUp(bridge));
      // The fake answers call 1 and 2 once call 3 came, and call 3 at its input's end.
      const second = bridge.call('status');
      const third = bridge.call('status');
      assert.deepEqual(await second, { id: 2 });
      const closing = bridge.close();
      assert.deepEqual(await third, { id: 3 });
      assert.equal(await closing, 0);
    });
  }
});

test('fit and restore take one options object: the fields it sends and the call options it keeps', async () => {
  const echo = fakeBridge('echo', 10_000);
  const bounds = { x: 1, y: 2, width: 300, height: 200 };
  const sent = await echo.fit('w', bounds, { fullscreen: true, timeoutMs: 5_000 });
  assert.deepEqual(sent, { vanished: false, id: 1, action: 'fit', window: 'w', bounds, fullscreen: true });
  const plain = await echo.restore('w', bounds);
  assert.deepEqual(plain, { vanished: false, id: 2, action: 'restore', window: 'w', bounds });
  await echo.close();

  const silent = fakeBridge('silent', 10_000);
  const error = await rejectsWith(silent.restore('w', bounds, { timeoutMs: 20 }), 'TIMEOUT');
  assert.match(error.message, /within 20 ms/);
  await silent.close();
});

test('all bridges share one listener on the host exit', async () => {
  const warnings: Error[] = [];
  const warned = (warning: Error) => warnings.push(warning);
  process.on('warning', warned);
  const listeners = process.listenerCount('exit');
  const bridges = Array.from({ length: 11 }, () => fakeBridge('silent'));
  try {
    assert.ok(process.listenerCount('exit') <= listeners + 1, `${process.listenerCount('exit') - listeners} exit listeners`);
  } finally {
    await Promise.all(bridges.map((bridge) => bridge.close()));
    // A warning is emitted on the next turn of the event loop.
    await new Promise((wake) => setImmediate(wake));
    process.off('warning', warned);
  }
  assert.deepEqual(warnings.map((w) => w.name), []);
});
