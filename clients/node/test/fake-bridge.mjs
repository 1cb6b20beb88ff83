// A process that speaks the line protocol badly, for the client's tests:
//   node fake-bridge.mjs MODE
// silent: reads, never answers; garbage: answers a line that is no JSON;
// wrong-id: answers with an id nobody asked for; exit-mid-call: exits on the
// first line without answering; exit-at-once: exits before reading anything.
import { createInterface } from 'node:readline';

const mode = process.argv[2];
if (mode === 'exit-at-once') process.exit(3);
createInterface({ input: process.stdin }).on('line', (line) => {
  const { id } = JSON.parse(line);
  if (mode === 'garbage') process.stdout.write('not json\n');
  if (mode === 'wrong-id') process.stdout.write(JSON.stringify({ id: id + 1000, ok: true, data: {} }) + '\n');
  if (mode === 'exit-mid-call') process.exit(4);
  if (mode === 'echo-after-garbage') {
    process.stdout.write('not json\n');
    process.stdout.write(JSON.stringify({ id: id + 1, ok: true, data: { trusted: true } }) + '\n');
  }
});
