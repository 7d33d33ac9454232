import { useEffect, useRef, useState } from 'react';
import * as Slider from '@radix-ui/react-slider';
import { useAppDispatch, useAppSelector } from '../../app/hooks';
import type { AppDispatch } from '../../app/store';
import {
  setAccelerationSlope,
  setDecelerationSlope,
  setPlanet,
  setReactionTime,
  type Planet,
} from '../player/playerSlice';
import { PlaybackSection } from './PlaybackSection';
import { kCustomPlanetName, kEarth, kPlanets, presetRecord } from './presets';

// The picture stays blurred this long before a chosen preset takes over.
export const kPresetBlurMs = 300;

function applyValues(dispatch: AppDispatch, planet: Planet) {
  dispatch(setAccelerationSlope(planet.accelerationSlope));
  dispatch(setDecelerationSlope(planet.decelerationSlope));
  dispatch(setReactionTime(planet.reactionTime));
}

interface FineTuneProps {
  label: string;
  value: number;
  min: number;
  max: number;
  step: number;
  shown: string;
  onChange: (value: number) => void;
  onRelease: () => void;
}

function FineTune({ label, value, min, max, step, shown, onChange, onRelease }: FineTuneProps) {
  return (
    <div className="fine-tune">
      <span className="fine-tune__label">{label}</span>
      <Slider.Root
        className="fine-tune__slider"
        value={[value]}
        min={min}
        max={max}
        step={step}
        onValueChange={([next]) => onChange(next)}
        onValueCommit={onRelease}
      >
        <Slider.Track className="fine-tune__track">
          <Slider.Range className="fine-tune__range" />
        </Slider.Track>
        <Slider.Thumb className="fine-tune__thumb" aria-label={label.replace(/:$/, '')} />
      </Slider.Root>
      <span className="fine-tune__value">{shown}</span>
    </div>
  );
}

// "Input Sensitivity": presets and fine-tuning of the level's response.
export function SensitivityTab() {
  const dispatch = useAppDispatch();
  // Each value on its own: the whole player state changes with every level
  // report, which this tab does not show.
  const accelerationSlope = useAppSelector((state) => state.player.accelerationSlope);
  const decelerationSlope = useAppSelector((state) => state.player.decelerationSlope);
  const reactionTime = useAppSelector((state) => state.player.reactionTime);
  const selectedPlanet = useAppSelector((state) => state.player.selectedPlanet);
  const [blurred, setBlurred] = useState(false);
  const pending = useRef<ReturnType<typeof setTimeout> | null>(null);
  const current = useRef({ accelerationSlope, decelerationSlope, reactionTime });
  current.current = { accelerationSlope, decelerationSlope, reactionTime };

  // The first showing picks Earth and its values.
  useEffect(() => {
    if (selectedPlanet === null) {
      dispatch(setPlanet(kEarth));
      applyValues(dispatch, kEarth);
    }
  }, [dispatch, selectedPlanet]);

  useEffect(
    () => () => {
      if (pending.current) clearTimeout(pending.current);
    },
    [],
  );

  // The picture blurs, then the preset takes over with its values (Custom
  // keeps the values in force when the choice lands).
  const choose = (name: string) => {
    if (pending.current) clearTimeout(pending.current);
    setBlurred(true);
    pending.current = setTimeout(() => {
      pending.current = null;
      const planet = presetRecord(name, current.current);
      if (planet) {
        dispatch(setPlanet(planet));
        applyValues(dispatch, planet);
      }
      setBlurred(false);
    }, kPresetBlurMs);
  };
  const chooseCustom = () => choose(kCustomPlanetName);

  const shown = selectedPlanet ?? kEarth;
  return (
    <section className="sensitivity-tab">
      <h2 className="settings-tab__title">Input Sensitivity</h2>
      <p className="settings-tab__intro">
        Adjust the sensitivity settings for your input devices to control how they respond to your playing.
      </p>
      <div className="sensitivity-tab__column">
        <h3 className="settings-tab__section">Planet Presets</h3>
        <select
          className="planet-select"
          aria-label="Planet Presets"
          value={shown.name}
          onChange={(event) => choose(event.target.value)}
        >
          {kPlanets.map((planet) => (
            <option key={planet.name} value={planet.name}>
              {planet.name}
            </option>
          ))}
        </select>
        <div className="planet-card">
          <img
            className={`planet-card__image ${blurred ? 'is-blurred' : ''}`}
            src={shown.image}
            alt={shown.name}
            width={80}
          />
          <p className="planet-card__description">{shown.description}</p>
        </div>
        <h3 className="settings-tab__section">Fine-Tune Settings</h3>
        <FineTune
          label="Accel. Slope:"
          value={accelerationSlope}
          min={0}
          max={0.8}
          step={0.01}
          shown={accelerationSlope.toFixed(2)}
          onChange={(value) => dispatch(setAccelerationSlope(Number(value.toFixed(2))))}
          onRelease={chooseCustom}
        />
        <FineTune
          label="Decel. Slope:"
          value={decelerationSlope}
          min={-0.8}
          max={0}
          step={0.01}
          shown={decelerationSlope.toFixed(2)}
          onChange={(value) => dispatch(setDecelerationSlope(Number(value.toFixed(2))))}
          onRelease={chooseCustom}
        />
        <FineTune
          label="Reaction Time:"
          value={reactionTime}
          min={1000}
          max={10000}
          step={100}
          shown={`${reactionTime} ms`}
          onChange={(value) => dispatch(setReactionTime(Math.round(value)))}
          onRelease={chooseCustom}
        />
        <PlaybackSection />
      </div>
    </section>
  );
}
