// The Conversions dialog's rules, free of the view: which rows show, which
// files the form takes, what the server is sent, when an address is stale.
import type { Track } from '../../bridge/bridge';
import { kGenres } from '../tracks/catalogueQuery';
import type { Conversion } from './conversionSlice';

export const kPollIntervalMs = 5000;

// The genres a conversion may carry: the catalogue's, without "Any Genre".
export const kConversionGenres = kGenres.filter((genre) => genre !== 'Any Genre');

export const kBarsChoices = [4, 8, 16, 32] as const;
// The form's tempo corrections; null is none.
export const kFormBpmFactors: { value: number | null; label: string }[] = [
  { value: null, label: 'None' },
  { value: 0.5, label: '0.5x' },
  { value: 0.75, label: '0.75x' },
  { value: 1.25, label: '1.25x' },
  { value: 1.5, label: '1.5x' },
  { value: 2, label: '2x' },
];
// The retry dialog's tempo corrections; null is none.
export const kRetryBpmFactors: { value: number | null; label: string }[] = [
  { value: null, label: 'None (Auto-detect BPM)' },
  { value: 0.25, label: '0.25x - Track playing 4x too fast? Use this' },
  { value: 0.5, label: '0.5x - Track playing 2x too fast? Use this' },
  { value: 2, label: '2.0x - Track playing too slow? Use this' },
  { value: 4, label: '4.0x - Track playing very slow? Use this' },
];

// Failed conversions older than a day are no longer worth a row: the cut is
// the same wall-clock time on the previous calendar day.
export function isShown(conversion: Conversion, now: Date): boolean {
  if (conversion.status !== 'FAILED') return true;
  const cutoff = new Date(now);
  cutoff.setDate(cutoff.getDate() - 1);
  const created = Date.parse(conversion.created_at);
  return Number.isNaN(created) || created >= cutoff.getTime();
}

type Chosen = Pick<File, 'name' | 'type'>;

export function acceptsAudio(file: Chosen): boolean {
  return file.type === 'audio/mpeg' || file.type === 'audio/mp3' || file.name.toLowerCase().endsWith('.mp3');
}

export function acceptsImage(file: Chosen): boolean {
  const name = file.name.toLowerCase();
  return file.type === 'image/jpeg' || file.type === 'image/jpg' || name.endsWith('.jpg') || name.endsWith('.jpeg');
}

export interface ConversionForm {
  audio: File | null;
  image: File | null;
  trackName: string;
  author: string;
  genre: string;
  isAIGenerated: boolean;
  description: string;
  bars: number;
  bpmFactor: number | null;
}

export const kEmptyForm: ConversionForm = {
  audio: null,
  image: null,
  trackName: '',
  author: '',
  genre: 'Pop',
  isAIGenerated: false,
  description: '',
  bars: 8,
  bpmFactor: null,
};

export function isComplete(form: ConversionForm): boolean {
  return form.audio !== null && form.trackName.trim() !== '' && form.author.trim() !== '' && form.genre !== '';
}

// The upload's parts, in the order the server reads them.
export function conversionFormData(form: ConversionForm): FormData {
  const data = new FormData();
  if (form.audio) data.append('audio', form.audio);
  if (form.image) data.append('image', form.image);
  data.append('track_name', form.trackName);
  data.append('track_author', form.author);
  data.append('track_genre', form.genre);
  if (form.description !== '') data.append('track_description', form.description);
  data.append('is_ai_generated', form.isAIGenerated ? 'true' : 'false');
  data.append('bars', String(form.bars));
  if (form.bpmFactor !== null) data.append('bpm_factor', String(form.bpmFactor));
  return data;
}

export interface RetryRequest {
  conversion_id: string;
  bpm_factor?: number;
}

// A factor of 1 changes nothing, so it is not sent.
export function retryRequest(conversionId: string, bpmFactor: number | null): RetryRequest {
  return bpmFactor === null || bpmFactor === 1
    ? { conversion_id: conversionId }
    : { conversion_id: conversionId, bpm_factor: bpmFactor };
}

// The server answers a record with a conversions list, or the list itself.
export function conversionsIn(answer: unknown): Conversion[] | null {
  if (Array.isArray(answer)) return answer as Conversion[];
  if (typeof answer === 'object' && answer !== null) {
    const list = (answer as { conversions?: unknown }).conversions;
    if (Array.isArray(list)) return list as Conversion[];
  }
  return null;
}

export function isRunning(conversion: Conversion): boolean {
  return conversion.status === 'PROCESSING' || conversion.status === 'QUEUED';
}

// Signed addresses live 900 s from listing; one older than this, less a
// margin for the download's own start, is fetched afresh before use.
export const kSignedAddressLifetimeMs = 900_000;
const kAddressMarginMs = 60_000;

export function addressMayHaveExpired(receivedAt: number | undefined, now: number): boolean {
  return receivedAt === undefined || now - receivedAt >= kSignedAddressLifetimeMs - kAddressMarginMs;
}

export function packageFileName(conversionId: string): string {
  return `${conversionId}.zevra`;
}

export type BadgeIcon = 'clock' | 'gear' | 'check' | 'cross';

export interface Badge {
  icon: BadgeIcon | null;
  word: string;
  color: string;
  // The colour's hue for the background (20 %) and border (40 %).
  hue: string;
}

const kBadges: Record<string, Badge> = {
  QUEUED: { icon: 'clock', word: 'Queued', color: '#f3c778', hue: '250, 180, 30' },
  PROCESSING: { icon: 'gear', word: 'Processing', color: '#78a9f3', hue: '0, 120, 250' },
  SUCCESS: { icon: 'check', word: 'Success', color: '#7deb7d', hue: '0, 160, 70' },
  FAILED: { icon: 'cross', word: 'Failed', color: '#f37878', hue: '220, 50, 50' },
};

export function statusBadge(status: string): Badge {
  return kBadges[status] ?? { ...kBadges.FAILED, icon: null, word: status };
}

// The list entry a finished conversion plays as, when the library has none.
export function trackFromConversion(conversion: Conversion, downloaded: boolean): Track {
  return {
    trackId: conversion.id,
    trackName: conversion.track_name,
    trackAuthor: conversion.track_author ?? '',
    trackGenre: conversion.track_genre,
    trackDescription: conversion.track_description,
    tempo: conversion.tempo,
    signature: conversion.signature,
    downloaded,
    fileNamesSorted: conversion.fileNamesSorted ?? [],
    coverSrc: conversion.cover_url,
    download_url: conversion.download_url,
  };
}
