import { dominantColor, type RGB } from './dominantColor';

export interface ColorResult {
  rgb: RGB;
  rgbString: string;
  timestamp: number;
}

export const kColorCacheSize = 50;
export const kImageCacheSize = 20;

// How covers are fetched and read; the page uses the browser's image
// loading and a canvas, tests hand in pixels.
export interface ImageAccess<Image> {
  load(url: string): Promise<Image>;
  pixels(image: Image): ArrayLike<number>;
  release(image: Image): void;
}

export interface ColorServiceOptions<Image> {
  images: ImageAccess<Image>;
  now?: () => number;
}

export class NoUsablePixelsError extends Error {
  constructor(url: string) {
    super(`the cover has no usable pixels: ${url}`);
    this.name = 'NoUsablePixelsError';
  }
}

// Dominant colours of covers, cached per address. Extracting writes nothing
// to the page: the theme follows a result only when it is applied (the
// setTrackWithColors action), so a preload of the next cover never
// repaints the page in the next track's colours.
export class ColorService<Image = HTMLImageElement> {
  private readonly colors = new Map<string, ColorResult>();
  private readonly images = new Map<string, Image>();
  private readonly inFlight = new Map<string, Promise<ColorResult>>();
  private readonly access: ImageAccess<Image>;
  private readonly now: () => number;

  constructor({ images, now = Date.now }: ColorServiceOptions<Image>) {
    this.access = images;
    this.now = now;
  }

  // The colours of the cover at `url`: cached unless `force`; a second
  // request while one runs shares it. Rejects when the image fails to load
  // or has no usable pixels.
  async getColors(url: string | null | undefined, force = false): Promise<ColorResult | null> {
    if (!url) {
      console.warn('no cover address to take colours from');
      return null;
    }
    if (!force) {
      const cached = this.colors.get(url);
      if (cached) return cached;
    }
    const running = this.inFlight.get(url);
    if (running) return running;
    const extraction = this.extract(url).finally(() => this.inFlight.delete(url));
    this.inFlight.set(url, extraction);
    return extraction;
  }

  // Computes the next cover's colours ahead of time; failures only log.
  async preloadColors(url: string | null | undefined): Promise<void> {
    if (!url || this.colors.has(url)) return;
    try {
      await this.getColors(url);
    } catch (reason) {
      console.warn('preloading cover colours failed:', reason);
    }
  }

  hasColors(url: string): boolean {
    return this.colors.has(url);
  }

  private async extract(url: string): Promise<ColorResult> {
    let image = this.images.get(url);
    if (image === undefined) {
      image = await this.access.load(url);
      this.rememberImage(url, image);
    }
    const rgb = dominantColor(this.access.pixels(image));
    if (!rgb) throw new NoUsablePixelsError(url);
    const result: ColorResult = { rgb, rgbString: `rgb(${rgb[0]}, ${rgb[1]}, ${rgb[2]})`, timestamp: this.now() };
    this.rememberColors(url, result);
    return result;
  }

  private rememberColors(url: string, result: ColorResult) {
    if (!this.colors.has(url) && this.colors.size >= kColorCacheSize) {
      let oldest: string | undefined;
      let oldestTime = Infinity;
      for (const [key, entry] of this.colors) {
        if (entry.timestamp < oldestTime) {
          oldest = key;
          oldestTime = entry.timestamp;
        }
      }
      if (oldest !== undefined) this.colors.delete(oldest);
    }
    this.colors.set(url, result);
  }

  private rememberImage(url: string, image: Image) {
    if (this.images.size >= kImageCacheSize) {
      // Maps keep insertion order: the first key is the earliest image.
      const [earliestUrl, earliest] = this.images.entries().next().value as [string, Image];
      this.images.delete(earliestUrl);
      this.access.release(earliest);
    }
    this.images.set(url, image);
  }
}

// The browser's way: an anonymous cross-origin load, drawn at natural size.
export const browserImageAccess: ImageAccess<HTMLImageElement> = {
  load(url) {
    return new Promise((resolve, reject) => {
      const image = new Image();
      image.crossOrigin = 'anonymous';
      image.onload = () => resolve(image);
      image.onerror = () => reject(new Error(`loading the cover failed: ${url}`));
      image.src = url;
    });
  },
  pixels(image) {
    const canvas = document.createElement('canvas');
    canvas.width = image.naturalWidth;
    canvas.height = image.naturalHeight;
    const context = canvas.getContext('2d', { willReadFrequently: true });
    if (!context || canvas.width === 0 || canvas.height === 0) return new Uint8ClampedArray();
    context.drawImage(image, 0, 0);
    return context.getImageData(0, 0, canvas.width, canvas.height).data;
  },
  release(image) {
    image.onload = null;
    image.onerror = null;
    image.removeAttribute('src');
  },
};

// The page's one colour service.
export const colorService = new ColorService({ images: browserImageAccess });
