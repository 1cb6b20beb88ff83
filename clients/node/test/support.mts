// What the client's tests share: where the simulator and the fake bridge are.
// AXBRIDGE_SIM names the simulator; by default the one in build/.
import assert from 'node:assert/strict';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';

import { AxBridge, AxBridgeError } from '../src/index.mjs';

export const here = dirname(fileURLToPath(import.meta.url));
export const repository = resolve(here, '..', '..', '..', '..');
export const sim = process.env.AXBRIDGE_SIM ?? join(repository, 'build', 'bin', 'axbridge-sim');
export const demo = join(repository, 'demo', 'desktop.json');
export const fake = join(repository, 'clients', 'node', 'test', 'fake-bridge.mjs');

export function fakeBridge(mode: string, timeoutMs?: number): AxBridge {
  return AxBridge.start(process.execPath, { args: [fake, mode], ...(timeoutMs ? { timeoutMs } : {}) });
}

export async function rejectsWith(promise: Promise<unknown>, code: string): Promise<AxBridgeError> {
  try {
    await promise;
  } catch (error) {
    assert.ok(error instanceof AxBridgeError, `not an AxBridgeError: ${error}`);
    assert.equal(error.code, code, error.message);
    return error;
  }
  assert.fail(`resolved where ${code} was due`);
}
