// Where a host's axbridge is: the places a host ships it, in the order a
// host overrides them.
import { accessSync, constants, statSync } from 'node:fs';
import { delimiter, dirname, join, sep } from 'node:path';

export type BinaryName = 'axbridge' | 'axbridge-sim';

export interface ResolveOptions {
  /** Which binary; default "axbridge". */
  name?: BinaryName;
  env?: NodeJS.ProcessEnv;
  platform?: NodeJS.Platform;
  arch?: string;
  /** Electron's `process.resourcesPath`; by default the running one's, if any. */
  resourcesPath?: string;
  /** The folder packages are resolved from; by default this client's own. */
  from?: string;
}

/** No binary found: `looked` says each place, and why it did not do. */
export class BinaryNotFoundError extends Error {
  readonly looked: string[];

  constructor(name: string, looked: string[]) {
    super(`${name} not found; looked at:\n  ${looked.join('\n  ')}`);
    this.name = 'BinaryNotFoundError';
    this.looked = looked;
  }
}

/** The npm package that holds the binary for this platform: macOS has one universal binary. */
export function platformPackage(platform: NodeJS.Platform = process.platform, arch: string = process.arch): string {
  return platform === 'darwin' ? 'axbridge-darwin-universal' : `axbridge-${platform}-${arch}`;
}

/**
 * The path of axbridge (or axbridge-sim): the variable AXBRIDGE_PATH
 * (AXBRIDGE_SIM_PATH), then the binary of this platform's package
 * (axbridge-linux-x64, axbridge-darwin-universal), then beside the
 * application (Electron's resources folder and its app.asar.unpacked), then
 * PATH. Throws BinaryNotFoundError, which says where it looked.
 */
export function resolveBinary(options: ResolveOptions = {}): string {
  const name = options.name ?? 'axbridge';
  const env = options.env ?? process.env;
  const looked: string[] = [];
  const variable = `${name.toUpperCase().replace('-', '_')}_PATH`;
  const given = env[variable];
  if (given) {
    if (isExecutable(given)) return given;
    // A host that names the binary means that one: no other is taken instead.
    throw new BinaryNotFoundError(name, [`${variable}=${given}: not an executable file`]);
  }
  looked.push(`${variable}: not set`);

  const pkg = platformPackage(options.platform, options.arch);
  const from = options.from ?? __dirname;
  let manifest: string | undefined;
  try {
    manifest = require.resolve(`${pkg}/package.json`, { paths: [from] });
  } catch {
    looked.push(`package ${pkg}: not installed (resolved from ${from})`);
  }
  if (manifest) {
    const inside = join(dirname(manifest), 'bin', name);
    // Electron reads packages out of app.asar, but runs binaries only from the unpacked copy.
    const unpacked = inside.replace(`${sep}app.asar${sep}`, `${sep}app.asar.unpacked${sep}`);
    for (const candidate of unpacked === inside ? [inside] : [unpacked, inside]) {
      if (isExecutable(candidate)) return candidate;
      looked.push(`${candidate}: not an executable file`);
    }
  }

  const resources = options.resourcesPath ?? (process as { resourcesPath?: string }).resourcesPath;
  if (resources) {
    for (const candidate of [join(resources, name), join(resources, 'app.asar.unpacked', 'node_modules', pkg, 'bin', name)]) {
      if (isExecutable(candidate)) return candidate;
      looked.push(`${candidate}: not an executable file`);
    }
  } else {
    looked.push('beside the application: no resources folder (not Electron)');
  }

  const folders = (env.PATH ?? '').split(delimiter).filter((folder) => folder !== '');
  for (const folder of folders) {
    const candidate = join(folder, name);
    if (isExecutable(candidate)) return candidate;
  }
  looked.push(`PATH: not in ${folders.length ? folders.join(delimiter) : '(empty)'}`);
  throw new BinaryNotFoundError(name, looked);
}

function isExecutable(path: string): boolean {
  try {
    accessSync(path, constants.X_OK);
    return statSync(path).isFile();
  } catch {
    return false;
  }
}
