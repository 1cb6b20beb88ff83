// The demo host again, written on the Node.js client (clients/node): hello,
// the displays, the windows, a fit of the first two side by side, a search of
// a window with buttons, and the close that puts everything back.
//   node examples/node_demo.mjs BRIDGE [ARGS...]
// such as `node examples/node_demo.mjs build/bin/axbridge-sim demo/desktop.json`.
import { AxBridge, AxBridgeError } from '../clients/node/dist/src/index.js';

const [command, ...args] = process.argv.slice(2);
if (!command) {
  console.error('usage: node examples/node_demo.mjs BRIDGE [ARGS...]');
  process.exit(2);
}
const bridge = AxBridge.start(command, { args, onStderr: (line) => console.error(`axbridge: ${line}`) });
try {
  const hello = await bridge.hello();
  console.log(`axbridge ${hello.version} on ${hello.platform}, trusted: ${hello.trusted}`);
  if (!hello.trusted) throw new Error('axbridge may not drive the windows here (the Accessibility permission)');
  const primary = (await bridge.displays()).find((d) => d.primary);
  const area = primary?.visible ?? { x: 0, y: 25, width: 1512, height: 957 };
  const { windows } = await bridge.list();
  for (const w of windows) console.log(`  ${w.app} #${w.number} "${w.title ?? ''}" at ${JSON.stringify(w.bounds)}`);

  const half = area.width / 2;
  for (const [i, w] of windows.slice(0, 2).entries()) {
    const report = await bridge.fit(w.id, { x: area.x + i * half, y: area.y, width: half, height: area.height });
    console.log(`fitted ${w.app} #${w.number}:`, 'bounds' in report ? report.bounds : 'gone');
  }

  const searched = windows.find((w) => w.app === 'claude-code' || w.title === 'gtk-demo');
  if (searched) {
    const needles = ['Send', 'Stop', 'New chat', 'Settings', 'Run Tests', 'Open Project'];
    const found = await bridge.locate(searched.id, { roles: ['AXButton', 'AXMenuItem'], needles, exclude: ['disabled'] });
    console.log(`searched "${searched.title}": ${found.nodes} elements${found.complete ? '' : ' (cut short)'}`);
    for (const c of found.candidates) console.log(`  ${c.role} "${needles[c.needle]}" (${c.kind}) at ${JSON.stringify(c.rect)}`);
    for (const e of found.editables) console.log(`  editable at ${JSON.stringify(e)}`);
  }
  await bridge.inspect('no-such-window').catch((error) => {
    if (!(error instanceof AxBridgeError)) throw error;
    console.log(`inspect of an unknown id: ${error.code}`);
  });
} catch (error) {
  console.error(error instanceof Error ? error.message : error);
  process.exitCode = 1;
} finally {
  // On every path: axbridge puts the fitted windows back and exits.
  console.log(`closing: axbridge exited with status ${await bridge.close()}`);
}
