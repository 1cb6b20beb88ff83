// A process that speaks the line protocol badly, for the client's tests:
//   node fake-bridge.mjs MODE
// silent: reads, never answers; garbage: answers a line that is no JSON;
// wrong-id: answers with an id nobody asked for; exit-mid-call: exits on the
// first line without answering; exit-at-once: exits before reading anything;
// late: answers each request only once the next one came (and the last at
// the end of its input), with its id as data; echo: answers each request
// with the request itself as data; stderr-unterminated: writes two lines on
// stderr, CRLF-ended and the last without a newline, then exits; holds-on:
// reads, never answers, and keeps running when its input ends.
import { createInterface } from 'node:readline';

const mode = process.argv[2];
if (mode === 'exit-at-once') process.exit(3);
if (mode === 'stderr-unterminated') {
  process.stderr.write('first\r\nlast', () => process.exit(0));
} else {
  if (mode === 'holds-on') setInterval(() => {}, 1 << 30);
  const held = [];
  const answer = (id) => process.stdout.write(JSON.stringify({ id, ok: true, data: { id } }) + '\n');
  const lines = createInterface({ input: process.stdin });
  lines.on('line', (line) => {
    const request = JSON.parse(line);
    const { id } = request;
    if (mode === 'garbage') process.stdout.write('not json\n');
    if (mode === 'wrong-id') process.stdout.write(JSON.stringify({ id: id + 1000, ok: true, data: {} }) + '\n');
    if (mode === 'exit-mid-call') process.exit(4);
    if (mode === 'echo-after-garbage') {
      process.stdout.write('not json\n');
      process.stdout.write(JSON.stringify({ id: id + 1, ok: true, data: { trusted: true } }) + '\n');
    }
    if (mode === 'echo') process.stdout.write(JSON.stringify({ id, ok: true, data: request }) + '\n');
    if (mode === 'late') {
      held.splice(0).forEach(answer);
      held.push(id);
    }
  });
  lines.on('close', () => held.splice(0).forEach(answer));
}
