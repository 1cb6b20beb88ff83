// The repository's schemas under ajv's strict mode, as a host's own tooling
// would compile them, checked against what the simulator answers and leaves.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync } from 'node:fs';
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
