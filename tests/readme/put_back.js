// Exits non-zero unless the final state FILE shows the demo desktop's first
// Terminal window back at its first frame.
//   node put_back.js FILE
const state = JSON.parse(require('fs').readFileSync(process.argv[2], 'utf8'));
const attrs = state.elements['term-1'].attrs;
if (JSON.stringify([attrs.AXPosition, attrs.AXSize]) !== JSON.stringify([{ point: [0, 25] }, { size: [1512, 957] }]))
  throw new Error('term-1 was not put back: ' + JSON.stringify(attrs));
