// The package as hosts load it: require() and import from one package
// folder, and TypeScript hosts of either kind under the strictest options.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdirSync, mkdtempSync, rmSync, symlinkSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { test } from 'node:test';

import { demo, repository, sim } from './support.mjs';

const client = join(repository, 'clients', 'node');
// Node.js before require() could load ES modules (18, 20 before 20.19) loads CommonJS only.
const withoutRequireOfModules = process.allowedNodeEnvironmentFlags.has('--no-experimental-require-module')
  ? ['--no-experimental-require-module']
  : [];

function host(): string {
  const dir = mkdtempSync(join(tmpdir(), 'axbridge-host-'));
  mkdirSync(join(dir, 'node_modules'));
  symlinkSync(client, join(dir, 'node_modules', 'axbridge-client'));
  symlinkSync(join(client, 'node_modules', '@types'), join(dir, 'node_modules', '@types'));
  return dir;
}

function node(dir: string, args: string[]): string {
  return execFileSync(process.execPath, args, { cwd: dir, encoding: 'utf8' });
}

const session = `bridge.status().then(async (status) => { console.log(JSON.stringify(status)); await bridge.close(); })`;

test('require() and import both load the client, and share one module', async (t) => {
  const dir = host();
  try {
    await t.test('require, where Node.js cannot require ES modules', () => {
      const script = `const { AxBridge } = require('axbridge-client');
        const bridge = AxBridge.start(${JSON.stringify(sim)}, { args: [${JSON.stringify(demo)}] }); ${session}`;
      assert.equal(node(dir, [...withoutRequireOfModules, '-e', script]).trim(), '{"trusted":true}');
    });
    await t.test('import', () => {
      const script = `import { AxBridge } from 'axbridge-client';
        const bridge = AxBridge.start(${JSON.stringify(sim)}, { args: [${JSON.stringify(demo)}] }); ${session}`;
      assert.equal(node(dir, ['--input-type=module', '-e', script]).trim(), '{"trusted":true}');
    });
    await t.test('one module for both', () => {
      const script = `import { createRequire } from 'node:module';
        import * as imported from 'axbridge-client';
        const required = createRequire(process.cwd() + '/')('axbridge-client');
        console.log(imported.AxBridge === required.AxBridge && imported.AxBridgeError === required.AxBridgeError);`;
      assert.equal(node(dir, ['--input-type=module', '-e', script]).trim(), 'true');
    });
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
});

test('TypeScript hosts, CommonJS and ES modules, compile against the declarations under the strictest options', async (t) => {
  const source = `import { AxBridge, AxBridgeError, type WindowReport } from 'axbridge-client';
    export async function fitFirst(bridge: AxBridge): Promise<WindowReport | undefined> {
      const [first] = (await bridge.list()).windows;
      bridge.on('exit', (code, signal) => console.log(code ?? signal));
      if (!first) return undefined;
      try {
        return await bridge.fit(first.id, { x: 0, y: 0, width: 800, height: 600 }, { timeoutMs: 1000 });
      } catch (error) {
        if (error instanceof AxBridgeError && error.code === 'WINDOW_NOT_FOUND') return undefined;
        throw error;
      }
    }\n`;
  const options = {
    strict: true, noUncheckedIndexedAccess: true, exactOptionalPropertyTypes: true, noEmit: true,
    types: ['node'], skipLibCheck: false,
  };
  const cases: Array<[string, string, Record<string, unknown>, string]> = [
    ['CommonJS', 'commonjs', { module: 'commonjs', moduleResolution: 'node10' }, 'host.ts'],
    ['CommonJS with Node16', 'commonjs', { module: 'node16', moduleResolution: 'node16' }, 'host.ts'],
    ['ES modules', 'module', { module: 'nodenext', moduleResolution: 'nodenext' }, 'host.ts'],
  ];
  for (const [name, type, moduleOptions, file] of cases) {
    await t.test(name, () => {
      const dir = host();
      try {
        writeFileSync(join(dir, 'package.json'), JSON.stringify({ name: 'host', private: true, type }));
        writeFileSync(join(dir, file), source);
        writeFileSync(join(dir, 'tsconfig.json'), JSON.stringify({ compilerOptions: { ...options, ...moduleOptions }, files: [file] }));
        const tsc = join(client, 'node_modules', 'typescript', 'bin', 'tsc');
        try {
          execFileSync(process.execPath, [tsc, '-p', dir], { cwd: dir, encoding: 'utf8' });
        } catch (error) {
          assert.fail(`tsc: ${(error as { stdout?: string }).stdout ?? error}`);
        }
      } finally {
        rmSync(dir, { recursive: true, force: true });
      }
    });
  }
});
