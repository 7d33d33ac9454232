// The page's folders form layers: bridge, then api, then ui (primitives every
// feature uses), then the features, then shell (the frame that composes them)
// and app. A file may import its own layer or one below; feature folders
// import each other without circles. Read from the sources, so a new import
// that closes a circle fails here.
import { readFileSync, readdirSync, statSync } from 'node:fs';
import { dirname, join, relative, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { describe, expect, it } from 'vitest';

const srcRoot = dirname(fileURLToPath(import.meta.url));

function sourceFiles(dir: string): string[] {
  return readdirSync(dir).flatMap((name) => {
    const path = join(dir, name);
    if (statSync(path).isDirectory()) return sourceFiles(path);
    return /\.tsx?$/.test(name) && !/\.test\.tsx?$/.test(name) ? [path] : [];
  });
}

// "features/tracks", "ui", "api"… for a path below src.
function folderOf(path: string): string {
  const parts = relative(srcRoot, path).split('/');
  if (parts.length === 1) return '.';
  return parts[0] === 'features' ? `features/${parts[1]}` : parts[0];
}

interface ImportEdge {
  from: string;
  to: string;
  file: string;
}

function importEdges(): ImportEdge[] {
  const edges: ImportEdge[] = [];
  for (const file of sourceFiles(srcRoot)) {
    const text = readFileSync(file, 'utf8');
    for (const match of text.matchAll(/(?:from|import)\s*\(?\s*['"](\.{1,2}\/[^'"]+)['"]/g)) {
      const target = resolve(dirname(file), match[1]);
      const from = folderOf(file);
      const to = folderOf(target);
      if (from !== to) edges.push({ from, to, file: relative(srcRoot, file) });
    }
  }
  return edges;
}

// Folders each folder may import besides itself.
const kLowerLayers: Record<string, string[]> = {
  bridge: [],
  api: ['bridge'],
  assets: [],
  ui: ['bridge', 'api', 'assets'],
};

function cycleAmong(edges: ImportEdge[]): string[] | null {
  const next = new Map<string, Set<string>>();
  for (const { from, to } of edges) {
    if (!next.has(from)) next.set(from, new Set());
    next.get(from)!.add(to);
  }
  const done = new Set<string>();
  const path: string[] = [];
  const visit = (node: string): string[] | null => {
    const at = path.indexOf(node);
    if (at >= 0) return [...path.slice(at), node];
    if (done.has(node)) return null;
    path.push(node);
    for (const target of next.get(node) ?? []) {
      const cycle = visit(target);
      if (cycle) return cycle;
    }
    path.pop();
    done.add(node);
    return null;
  };
  for (const node of next.keys()) {
    const cycle = visit(node);
    if (cycle) return cycle;
  }
  return null;
}

describe('import rules', () => {
  const edges = importEdges();

  it('reads the imports it judges', () => {
    expect(edges).toContainEqual(expect.objectContaining({ from: 'features/shell', to: 'features/tracks' }));
  });

  it('keeps bridge, api and ui below every feature', () => {
    const wrong = edges.filter(({ from, to }) => from in kLowerLayers && !kLowerLayers[from].includes(to));
    expect(wrong).toEqual([]);
  });

  it('lets only the app compose the shell', () => {
    const wrong = edges.filter(({ from, to }) => to === 'features/shell' && from !== 'app' && from !== '.');
    expect(wrong).toEqual([]);
  });

  it('has no circle among the feature folders', () => {
    const features = edges.filter(({ from, to }) => from.startsWith('features/') && to.startsWith('features/'));
    expect(cycleAmong(features)).toBeNull();
  });

  it('finds a circle when there is one', () => {
    const circle = [
      { from: 'features/a', to: 'features/b', file: 'a.ts' },
      { from: 'features/b', to: 'features/c', file: 'b.ts' },
      { from: 'features/c', to: 'features/a', file: 'c.ts' },
    ];
    expect(cycleAmong(circle)).toEqual(['features/a', 'features/b', 'features/c', 'features/a']);
    expect(cycleAmong(circle.slice(0, 2))).toBeNull();
  });
});
