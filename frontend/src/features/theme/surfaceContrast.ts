import { blend, contrastRatio, readableTextOn, rgba, type RGB } from '../../ui/accent';

// The page takes the cover's colour, which may be as light as white or as
// vivid as yellow. Text never sits on that colour bare: the side panels and
// the centre's controls are a dark glass, made just dark enough for their
// dimmest text to stay readable, and the accent used as text (the author in
// NOW PLAYING) is lightened until it reads on that glass.

// The dimmest text on the glass: captions, the plot's legend, the search
// placeholder are all light text at this opacity or more.
export const kMutedTextRGB: RGB = [240, 248, 255];
export const kMutedTextAlpha = 0.6;
// Normal-size text (4.5:1), with a margin for the blurred picture, which is
// lighter than its dominant colour in places.
export const kTextContrast = 5;

const kPanelGlassRGB: RGB = [0, 0, 0];
export const kLightestPanelGlass = 0.3;
const kDarkestPanelGlass = 0.9;
// The side panels carry a 10 % tint of the page colour over their glass.
// The chosen playlist adds up to 30 %, less where a light page would make
// its caption unreadable.
const kPanelTint = 0.1;
export const kStrongestEntryTint = 0.3;

const kControlGlassRGB: RGB = [8, 12, 20];
export const kLightestControlGlass = 0.2;
const kDarkestControlGlass = 0.9;

const kGlassStep = 0.02;

function mutedTextReads(backdrop: RGB) {
  return contrastRatio(blend(kMutedTextRGB, kMutedTextAlpha, backdrop), backdrop) >= kTextContrast;
}

// The lightest glass between `lightest` and `darkest` on which the muted
// text reads.
function lightestGlass(lightest: number, darkest: number, backdrop: (alpha: number) => RGB) {
  for (let alpha = lightest; alpha < darkest; alpha += kGlassStep) {
    if (mutedTextReads(backdrop(alpha))) return Math.round(alpha * 100) / 100;
  }
  return darkest;
}

export function panelBackdrop(page: RGB, alpha: number): RGB {
  return blend(page, kPanelTint, blend(kPanelGlassRGB, alpha, page));
}

export function entryBackdrop(page: RGB, panel: RGB, tint: number): RGB {
  return blend(page, tint, panel);
}

function strongestEntryTint(page: RGB, panel: RGB) {
  for (let tint = kStrongestEntryTint; tint > 0; tint -= kGlassStep) {
    if (mutedTextReads(entryBackdrop(page, panel, tint))) return Math.round(tint * 100) / 100;
  }
  return 0;
}

export function controlBackdrop(page: RGB, alpha: number): RGB {
  return blend(kControlGlassRGB, alpha, page);
}

export interface SurfaceColours {
  panelGlass: number;
  entryTint: number;
  controlGlass: number;
  accentText: RGB;
}

export function surfaceColours(page: RGB): SurfaceColours {
  const panelGlass = lightestGlass(kLightestPanelGlass, kDarkestPanelGlass, (alpha) => panelBackdrop(page, alpha));
  const panel = panelBackdrop(page, panelGlass);
  const controlGlass = lightestGlass(kLightestControlGlass, kDarkestControlGlass, (alpha) => controlBackdrop(page, alpha));
  return {
    panelGlass,
    entryTint: strongestEntryTint(page, panel),
    controlGlass,
    accentText: readableTextOn(page, panel, kTextContrast),
  };
}

// The CSS variables the panels and controls read.
export function surfaceVariables(page: RGB): Record<string, string> {
  const { panelGlass, entryTint, controlGlass, accentText } = surfaceColours(page);
  return {
    '--panel-glass': rgba(kPanelGlassRGB, panelGlass),
    '--entry-tint': rgba(page, entryTint),
    '--control-fill': rgba(kControlGlassRGB, controlGlass),
    '--accent-text': `rgb(${accentText.join(', ')})`,
  };
}
