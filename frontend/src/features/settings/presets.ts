import { planetImages } from '../../assets/images';
import type { Planet } from '../player/playerSlice';

export type PresetValues = Pick<Planet, 'accelerationSlope' | 'decelerationSlope' | 'reactionTime'>;

export const kCustomPlanetName = 'Custom';

// The sensitivity presets in the order the list offers them. Custom carries
// no values of its own: it keeps whatever the sliders hold.
export const kPlanets: Planet[] = [
  {
    name: 'Earth',
    image: planetImages.earth,
    description:
      'Home ground under blue skies. The music follows every key press and click at an easy, natural pace, ' +
      'rising and settling the way you would expect.',
    accelerationSlope: 0.15,
    decelerationSlope: -0.33,
    reactionTime: 4000,
  },
  {
    name: 'Mars',
    image: planetImages.mars,
    description:
      'Red dust and thin air keep you on your toes. The music answers a little faster and asks you to adapt ' +
      'quickly; the ride is more intense than at home.',
    accelerationSlope: 0.12,
    decelerationSlope: -0.3,
    reactionTime: 2500,
  },
  {
    name: 'Jupiter',
    image: planetImages.jupiter,
    description:
      'The storm-wrapped giant. Every burst of activity sends the music climbing at once: intense, rapid and ' +
      'highly responsive, made for fast-paced work and play.',
    accelerationSlope: 0.4,
    decelerationSlope: -0.15,
    reactionTime: 9000,
  },
  {
    name: 'Venus',
    image: planetImages.venus,
    description:
      'A thick, heavy atmosphere presses on every move. Actions feel weighty and the music drifts slowly, ' +
      'suited to calm, unhurried sessions.',
    accelerationSlope: 0.5,
    decelerationSlope: -0.3,
    reactionTime: 5000,
  },
  {
    name: kCustomPlanetName,
    image: planetImages.custom,
    description:
      'A far-off world nobody has charted. Its laws are yours to write: shape the response with the sliders ' +
      'below and see where it takes you.',
    accelerationSlope: 0,
    decelerationSlope: 0,
    reactionTime: 0,
  },
];

export const kEarth = kPlanets[0];

// The record a choice stores: Custom takes the values in force.
export function presetRecord(name: string, current: PresetValues): Planet | undefined {
  const planet = kPlanets.find((entry) => entry.name === name);
  if (!planet) return undefined;
  return planet.name === kCustomPlanetName ? { ...planet, ...current } : planet;
}
