// Runs a command with a deadline, as `timeout` does where there is one (macOS
// ships none): the command's own exit status, or 124 and a message on
// standard error when the deadline passed and it was killed.
//   node bounded.js SECONDS COMMAND [ARGUMENT...]
const { spawn } = require('child_process');
const { constants } = require('os');

const [seconds, command, ...args] = process.argv.slice(2);
const child = spawn(command, args, { stdio: 'inherit' });
let late = false;
const deadline = setTimeout(() => {
  late = true;
  process.stderr.write(`${command} did not end within ${seconds} s\n`);
  child.kill('SIGKILL');
}, Number(seconds) * 1000);
child.on('error', (error) => {
  process.stderr.write(`${command}: ${error.message}\n`);
  process.exit(127);
});
child.on('exit', (code, signal) => {
  clearTimeout(deadline);
  process.exit(late ? 124 : code ?? 128 + constants.signals[signal]);
});
