// Desktops without an emoji font draw emoji and pictographic symbols as
// empty boxes, so the page draws its own icons (ui/icons.tsx) instead.
// Read from the sources, so a new glyph fails here.
import { readFileSync, readdirSync, statSync } from 'node:fs';
import { dirname, join, relative } from 'node:path';
import { fileURLToPath } from 'node:url';
import { describe, expect, it } from 'vitest';

const srcRoot = dirname(fileURLToPath(import.meta.url));

function sourceFiles(dir: string): string[] {
  return readdirSync(dir).flatMap((name) => {
    const path = join(dir, name);
    if (statSync(path).isDirectory()) return sourceFiles(path);
    return /\.(tsx?|css)$/.test(name) && !/\.test\.tsx?$/.test(name) ? [path] : [];
  });
}

// Miscellaneous technical (hourglass, pause), geometric shapes (triangles),
// symbols and dingbats (gear, cross, check), the pictographs, and the
// selector that asks for the emoji form.
const kFontDependentGlyph = /[\u2300-\u23ff\u25a0-\u25ff\u2600-\u27bf\u{1f000}-\u{1faff}\ufe0f]/u;

describe('glyphs', () => {
  it('the page draws no emoji or symbol that needs an emoji font', () => {
    const found = sourceFiles(srcRoot).flatMap((file) =>
      readFileSync(file, 'utf8')
        .split('\n')
        .flatMap((line, index) => (kFontDependentGlyph.test(line) ? [`${relative(srcRoot, file)}:${index + 1}: ${line.trim()}`] : [])),
    );
    expect(found).toEqual([]);
  });
});
