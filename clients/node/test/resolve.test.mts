// Where the client finds axbridge when the host gives no path.
import assert from 'node:assert/strict';
import { chmodSync, mkdirSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { test } from 'node:test';

import { AxBridge, BinaryNotFoundError, resolveBinary } from '../src/index.mjs';
import { demo, sim } from './support.mjs';

function executable(path: string): string {
  mkdirSync(dirname(path), { recursive: true });
  writeFileSync(path, '#!/bin/sh\n');
  chmodSync(path, 0o755);
  return path;
}

function platformPackage(root: string): string {
  mkdirSync(join(root, 'node_modules', 'axbridge-linux-x64'), { recursive: true });
  writeFileSync(join(root, 'node_modules', 'axbridge-linux-x64', 'package.json'), '{"name":"axbridge-linux-x64"}');
  return executable(join(root, 'node_modules', 'axbridge-linux-x64', 'bin', 'axbridge'));
}

test('the binary is taken from AXBRIDGE_PATH, the platform package, the resources folder, then PATH', async (t) => {
  const dir = mkdtempSync(join(tmpdir(), 'axbridge-resolve-'));
  try {
    const onPath = executable(join(dir, 'bin', 'axbridge'));
    const named = executable(join(dir, 'named', 'axbridge'));
    const packaged = platformPackage(join(dir, 'host'));
    const resources = join(dir, 'resources');
    const beside = executable(join(resources, 'axbridge'));
    const asar = join(dir, 'electron', 'resources', 'app.asar');
    platformPackage(asar);
    const unpacked = platformPackage(join(dir, 'electron', 'resources', 'app.asar.unpacked'));
    const empty = join(dir, 'empty');
    mkdirSync(empty);
    const base = { platform: 'linux', arch: 'x64', from: empty, resourcesPath: join(dir, 'none') } as const;
    const cases: Array<[string, Parameters<typeof resolveBinary>[0], string]> = [
      ['AXBRIDGE_PATH first', { ...base, env: { AXBRIDGE_PATH: named, PATH: join(dir, 'bin') }, from: join(dir, 'host') }, named],
      ['the platform package', { ...base, env: { PATH: join(dir, 'bin') }, from: join(dir, 'host') }, packaged],
      ["the package out of Electron's app.asar: its unpacked copy", { ...base, env: {}, from: join(asar, 'lib') }, unpacked],
      ['beside the application', { ...base, env: { PATH: join(dir, 'bin') }, resourcesPath: resources }, beside],
      ['PATH last', { ...base, env: { PATH: `${join(dir, 'nothing')}:${join(dir, 'bin')}` } }, onPath],
    ];
    for (const [name, options, expected] of cases) {
      await t.test(name, () => assert.equal(resolveBinary(options), expected));
    }
    await t.test('nowhere: the error says each place it looked', () => {
      assert.throws(() => resolveBinary({ ...base, env: { PATH: join(dir, 'nothing') } }), (error: unknown) => {
        assert.ok(error instanceof BinaryNotFoundError);
        assert.equal(error.looked.length, 5, error.message);
        for (const place of ['AXBRIDGE_PATH: not set', 'package axbridge-linux-x64: not installed', join(dir, 'none', 'axbridge'), `PATH: not in ${join(dir, 'nothing')}`]) {
          assert.ok(error.message.includes(place), `${place} not in ${error.message}`);
        }
        return true;
      });
    });
    await t.test('an AXBRIDGE_PATH that names no binary is an error, not a reason to take another', () => {
      assert.throws(() => resolveBinary({ ...base, env: { AXBRIDGE_PATH: join(dir, 'missing'), PATH: join(dir, 'bin') } }),
        /AXBRIDGE_PATH=.*missing: not an executable file/);
    });
    await t.test('axbridge-sim by its own variable', () => {
      assert.equal(resolveBinary({ ...base, name: 'axbridge-sim', env: { AXBRIDGE_SIM_PATH: named } }), named);
    });
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
});

test('started without a path, the client runs the binary it resolves', async () => {
  const bridge = AxBridge.start({ args: [demo], env: { ...process.env, AXBRIDGE_PATH: sim } });
  assert.equal((await bridge.hello()).platform, 'simulated');
  assert.equal(await bridge.close(), 0);
  assert.throws(() => AxBridge.start({ env: { AXBRIDGE_PATH: '/nonexistent/axbridge' } }), BinaryNotFoundError);
});
