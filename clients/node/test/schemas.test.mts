// The repository's schemas under ajv's strict mode, as a host's own tooling
// would compile them, checked against what the simulator answers and leaves.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { test } from 'node:test';

import Ajv2020Module from 'ajv/dist/2020.js';

import { demo, repository, sim } from './support.mjs';

const Ajv2020 = Ajv2020Module.default;

function schema(name: string): Record<string, unknown> {
  return JSON.parse(readFileSync(join(repository, 'docs', `${name}.schema.json`), 'utf8')) as Record<string, unknown>;
}

function strictAjv(): InstanceType<typeof Ajv2020> {
  const ajv = new Ajv2020({ strict: true, allErrors: true });
  ajv.addSchema(schema('scenario'));
  return ajv;
}

test('every schema compiles under strict mode, without union types', () => {
  for (const name of ['protocol', 'scenario', 'final']) {
    const ajv = new Ajv2020({ strict: true, allErrors: true });
    if (name === 'final') ajv.addSchema(schema('scenario'));
    assert.doesNotThrow(() => ajv.compile(schema(name)), name);
  }
});

test('a session of the simulator agrees with the protocol, the scenario and the final-state schemas', () => {
  const ajv = strictAjv();
  const answer = ajv.compile(schema('protocol'));
  const request = ajv.compile({ ...schema('protocol'), $id: 'https://axbridge.invalid/request.json', $ref: '#/$defs/request' });
  const final = ajv.compile(schema('final'));
  const scenario = ajv.getSchema('https://axbridge.invalid/scenario.schema.json');
  assert.ok(scenario);
  assert.ok(scenario(JSON.parse(readFileSync(demo, 'utf8'))), JSON.stringify(scenario.errors));

  const lines = [
    { id: 1, action: 'hello' },
    { id: 2, action: 'list' },
    { id: 3, action: 'displays' },
  ];
  for (const line of lines) assert.ok(request(line), JSON.stringify(request.errors));
  assert.equal(request({ id: 1.5, action: 'status' }), false, 'a request id that is not whole');

  const folder = mkdtempSync(join(tmpdir(), 'axbridge-schemas-'));
  try {
    const finalPath = join(folder, 'final.json');
    const out = execFileSync(sim, [demo, '--final', finalPath], {
      input: lines.map((line) => `${JSON.stringify(line)}\n`).join(''),
      encoding: 'utf8',
    });
    const answers = out.trim().split('\n').map((line) => JSON.parse(line) as unknown);
    assert.equal(answers.length, lines.length);
    for (const a of answers) assert.ok(answer(a), JSON.stringify(answer.errors));
    const state = JSON.parse(readFileSync(finalPath, 'utf8')) as Record<string, unknown>;
    assert.ok(final(state), JSON.stringify(final.errors));
    assert.equal(final({ ...state, trusted: 'yes' }), false, 'a final state whose trust is a string');
  } finally {
    rmSync(folder, { recursive: true, force: true });
  }
});

test('the event lines of a watching session agree with the protocol schema, and wrong ones do not', () => {
  const ajv = strictAjv();
  const line = ajv.compile(schema('protocol'));
  const scenario = ajv.getSchema('https://axbridge.invalid/scenario.schema.json');
  assert.ok(scenario);
  const pane = { attrs: { AXPosition: { point: [0, 25] }, AXSize: { size: [800, 600] }, AXTitle: 'one' } };
  const desktop = {
    frontmost: 501,
    apps: [{ pid: 501, bundle: 'com.apple.Terminal', element: 'app' }],
    elements: {
      app: { attrs: { AXWindows: { elements: ['w1'] }, AXFocusedWindow: { element: 'w1' } } },
      w1: pane,
      w2: { attrs: { AXPosition: { point: [0, 25] }, AXSize: { size: [800, 600] } } },
      other: {},
    },
    events: [
      { after: 2, attrs: { w1: { AXPosition: { point: [5, 5] }, AXTitle: 'two' } } },
      { after: 2, attrs: { app: { AXWindows: { elements: ['w1', 'w2'] } } } },
      { after: 2, launch: { pid: 502, bundle: 'com.apple.Terminal', element: 'other' } },
      { after: 2, quit: 502 },
      { after: 2, frontmost: 501 },
      { after: 2, trusted: false },
      { after: 2, close: 'w1' },
    ],
  };
  assert.ok(scenario(desktop), JSON.stringify(scenario.errors));
  const folder = mkdtempSync(join(tmpdir(), 'axbridge-schemas-'));
  try {
    const path = join(folder, 'desktop.json');
    writeFileSync(path, JSON.stringify(desktop));
    const requests = [{ id: 1, action: 'list' }, { id: 2, action: 'watch' }, { id: 3, action: 'unwatch' }];
    const out = execFileSync(sim, [path], {
      input: requests.map((request) => `${JSON.stringify(request)}\n`).join(''),
      encoding: 'utf8',
    });
    const lines = out.trim().split('\n').map((text) => JSON.parse(text) as Record<string, unknown>);
    const events = lines.filter((each) => 'event' in each);
    assert.deepEqual(
      events.map((each) => each.event).sort(),
      ['app-launched', 'app-quit', 'focus', 'trust', 'window-closed', 'window-moved', 'window-opened', 'window-title'],
    );
    for (const each of lines) assert.ok(line(each), `${JSON.stringify(each)}: ${JSON.stringify(line.errors)}`);
    const opened = events.find((each) => each.event === 'window-opened')!;
    assert.equal(opened.title, null, 'a window opened without a title');
    const moved = events.find((each) => each.event === 'window-moved')!;
    assert.equal(line({ ...moved, id: 4 }), false, 'an event line with an id');
    assert.equal(line({ ...moved, bounds: null }), false, 'a window-moved without its bounds');
    assert.equal(line({ ...opened, title: 7 }), false, 'a window-opened whose title is a number');
    assert.equal(line({ event: 'window-resized', window: moved.window }), false, 'an unknown event');
  } finally {
    rmSync(folder, { recursive: true, force: true });
  }
});
