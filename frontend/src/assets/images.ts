// Our own artwork, drawn as SVG. Each file keeps the role and name the page
// knows it by.
import defaultBackground from './default_bg.svg';
import hollowLogo from './logo_hollow.svg';
import logo from './logo_s_gs.svg';
import earth from './earth.svg';
import mars from './mars.svg';
import jupiter from './jupiter.svg';
import venus from './venus.svg';
import custom from './tres_2b.svg';

export const defaultBackgroundSrc = defaultBackground;
export const placeholderCoverSrc = hollowLogo;
export const logoSrc = logo;
export const planetImages = { earth, mars, jupiter, venus, custom } as const;
