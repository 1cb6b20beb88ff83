// The types say what the wire holds: tsc checks that each line marked as an
// expected error fails to compile, and the tests check the values.
import assert from 'node:assert/strict';
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { test } from 'node:test';

import {
  AxBridge,
  requestBounds,
  type Action,
  type AppKind,
  type ErrorCode,
  type KnownAppKind,
  type ListedWindow,
  type Role,
  type WindowReport,
} from '../src/index.mjs';
import { demo, sim } from './support.mjs';

// Every known kind is handled; a kind a newer axbridge answers is still a string.
function describe(kind: AppKind): string {
  switch (kind as KnownAppKind) {
    case 'claude-code':
    case 'codex':
      return 'assistant';
    case 'terminal':
    case 'iterm':
    case 'ghostty':
    case 'warp':
      return 'terminal';
    case 'vscode':
    case 'cursor':
    case 'quendrix':
      return 'editor';
    default:
      return kind.toUpperCase();
  }
}

function where(report: WindowReport): string {
  if (report.vanished) {
    // @ts-expect-error a vanished window has no bounds
    return String(report.bounds);
  }
  return `${report.bounds.x ?? '?'},${report.bounds.y ?? '?'} in front: ${report.frontPid === report.targetPid}`;
}

function left(window: ListedWindow): number {
  // @ts-expect-error a listed coordinate may be null
  const x: number = window.bounds.x;
  return x;
}

test('literal unions keep the unknown values typed', () => {
  const newer: AppKind = 'a-kind-from-a-newer-axbridge';
  assert.equal(describe('codex'), 'assistant');
  assert.equal(describe(newer), 'A-KIND-FROM-A-NEWER-AXBRIDGE');
  const actions: Action[] = ['status', 'focus', 'watch-something-new'];
  const roles: Role[] = ['AXButton', 'AXSomethingNew'];
  const codes: ErrorCode[] = ['WINDOW_NOT_FOUND', 'TIMEOUT', 'INVALID_ARGUMENT', 'ABORTED', 'A_NEW_CODE'];
  assert.equal(actions.length + roles.length + codes.length, 10);
  assert.equal(left({ id: 'w', app: 'terminal', number: 1, bounds: { x: 3, y: 0, width: 1, height: 1 }, title: null, pid: 1, fullscreen: false, minimized: false }), 3);
});

test('a position that is no number is listed as null, and is not passed back into restore', async () => {
  const dir = mkdtempSync(join(tmpdir(), 'axbridge-client-'));
  try {
    const scenario = JSON.parse(readFileSync(demo, 'utf8'));
    const terminal = Object.values<{ attrs: Record<string, unknown> }>(scenario.elements)
      .find((e) => e.attrs.AXTitle === 'zsh — 120×40')!;
    terminal.attrs.AXPosition = { point: ['nan', 25] };
    const path = join(dir, 'nan.json');
    writeFileSync(path, JSON.stringify(scenario));
    const bridge = AxBridge.start(sim, { args: [path] });
    const { windows } = await bridge.list();
    const listed = windows.find((w) => w.title === 'zsh — 120×40')!;
    assert.deepEqual(listed.bounds, { x: null, y: 25, width: 1512, height: 957 });
    assert.equal(requestBounds(listed.bounds), undefined);
    const whole = windows.find((w) => w.title !== 'zsh — 120×40')!;
    assert.deepEqual(requestBounds(whole.bounds), whole.bounds);
    const inspected = await bridge.inspect(listed.id);
    assert.equal(inspected.vanished, false);
    assert.match(where(inspected), /^\?,25 in front: /);
    assert.equal(where({ vanished: true, visible: false }), 'undefined');
    assert.equal(await bridge.close(), 0);
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
});
