import { useRef, useState, type DragEvent, type FormEvent, type ReactNode } from 'react';
import { useAppDispatch, useAppSelector } from '../../app/hooks';
import { Modal, ModalClose } from '../../ui/Modal';
import { ScrollArea } from '../../ui/ScrollArea';
import { ChevronIcon, NoteIcon, PictureIcon } from '../../ui/icons';
import { notify } from '../../ui/notify';
import {
  acceptsAudio,
  acceptsImage,
  isComplete,
  kBarsChoices,
  kConversionGenres,
  kEmptyForm,
  kFormBpmFactors,
  type ConversionForm,
} from './conversionRules';
import { fetchConversions, submitConversion } from './conversionThunks';

export function CreateConversionDialog({ open, onClose }: { open: boolean; onClose: () => void }) {
  return (
    <Modal open={open} onClose={onClose} title="Create New Conversion" className="create-conversion" titleClassName="create-conversion__heading">
      <ModalClose className="dialog-close" aria-label="Close">
        ×
      </ModalClose>
      {open && <CreateForm onClose={onClose} />}
    </Modal>
  );
}

interface DropZoneProps {
  label: string;
  symbol: ReactNode;
  prompt: string;
  hint: string;
  accept: string;
  file: File | null;
  onFile: (file: File | null) => void;
}

// A dashed area that takes a file from a click or a drop.
function DropZone({ label, symbol, prompt, hint, accept, file, onFile }: DropZoneProps) {
  const input = useRef<HTMLInputElement>(null);
  const [over, setOver] = useState(false);
  const take = (files: FileList | null) => onFile(files?.[0] ?? null);
  return (
    <>
      {/* Beside the zone, not in it: a control inside a button is lost to
          screen readers, and Tab would stop on both. The zone opens it. */}
      <input
        ref={input}
        type="file"
        className="visually-hidden"
        tabIndex={-1}
        aria-label={label}
        accept={accept}
        onChange={(event) => {
          take(event.currentTarget.files);
          // The same file chosen again after a refusal is a new choice.
          event.currentTarget.value = '';
        }}
      />
      <div
        className={`drop-zone ${over ? 'is-over' : ''}`}
        role="button"
        tabIndex={0}
        onClick={() => input.current?.click()}
        onKeyDown={(event) => {
          if (event.key === 'Enter' || event.key === ' ') {
            event.preventDefault();
            input.current?.click();
          }
        }}
        onDragOver={(event: DragEvent) => {
          event.preventDefault();
          setOver(true);
        }}
        onDragLeave={() => setOver(false)}
        onDrop={(event: DragEvent) => {
          event.preventDefault();
          setOver(false);
          take(event.dataTransfer.files);
        }}
      >
        <div className="drop-zone__symbol" aria-hidden="true">
          {symbol}
        </div>
        <div className="drop-zone__prompt">{file ? file.name : prompt}</div>
        {!file && <div className="drop-zone__hint">{hint}</div>}
      </div>
    </>
  );
}

function Field({ label, htmlFor, children }: { label: string; htmlFor: string; children: ReactNode }) {
  return (
    <div className="form-field">
      <label htmlFor={htmlFor}>{label}</label>
      {children}
    </div>
  );
}

// Mounted while the form is open, so each opening starts empty.
function CreateForm({ onClose }: { onClose: () => void }) {
  const dispatch = useAppDispatch();
  const isLoading = useAppSelector((state) => state.conversion.isLoading);
  const [form, setForm] = useState<ConversionForm>(kEmptyForm);
  const [advanced, setAdvanced] = useState(false);
  const change = (fields: Partial<ConversionForm>) => setForm((held) => ({ ...held, ...fields }));

  const chooseAudio = (file: File | null) => {
    if (file && !acceptsAudio(file)) {
      notify('error', 'Please select an MP3 file', { autoClose: 3000 });
      change({ audio: null });
      return;
    }
    change({ audio: file });
  };
  const chooseImage = (file: File | null) => {
    if (file && !acceptsImage(file)) {
      notify('error', 'Please select a JPG/JPEG file', { autoClose: 3000 });
      change({ image: null });
      return;
    }
    change({ image: file });
  };

  const submit = async (event: FormEvent) => {
    event.preventDefault();
    if (!isComplete(form)) {
      notify('warning', 'Please fill in all required fields');
      return;
    }
    if (await dispatch(submitConversion(form))) {
      onClose();
      await dispatch(fetchConversions());
    }
  };

  return (
    <form className="create-conversion__form" onSubmit={(event) => void submit(event)} noValidate>
      <ScrollArea className="create-conversion__body">
        <section className="form-section">
          <h3>Audio File Upload</h3>
          <div className="form-field">
            <span className="form-field__label">Audio File *</span>
            <DropZone
              label="Audio File *"
              symbol={<NoteIcon />}
              prompt="Click to select MP3 file or drag and drop"
              hint="MP3 files only"
              accept="audio/mpeg,audio/mp3,.mp3"
              file={form.audio}
              onFile={chooseAudio}
            />
          </div>
          <div className="form-field">
            <span className="form-field__label">Cover Image (optional)</span>
            <DropZone
              label="Cover Image (optional)"
              symbol={<PictureIcon />}
              prompt="Click to select cover image"
              hint="JPG/JPEG files only"
              accept="image/jpeg,image/jpg,.jpg,.jpeg"
              file={form.image}
              onFile={chooseImage}
            />
          </div>
        </section>

        <section className="form-section">
          <h3>Track Information</h3>
          <div className="form-columns">
            <Field label="Track Name *" htmlFor="conversion-track-name">
              <input
                id="conversion-track-name"
                type="text"
                aria-required="true"
                value={form.trackName}
                onChange={(event) => change({ trackName: event.target.value })}
              />
            </Field>
            <Field label="Author *" htmlFor="conversion-author">
              <input
                id="conversion-author"
                type="text"
                aria-required="true"
                value={form.author}
                onChange={(event) => change({ author: event.target.value })}
              />
            </Field>
            <Field label="Genre *" htmlFor="conversion-genre">
              <select id="conversion-genre" value={form.genre} onChange={(event) => change({ genre: event.target.value })}>
                {kConversionGenres.map((genre) => (
                  <option key={genre} value={genre}>
                    {genre}
                  </option>
                ))}
              </select>
            </Field>
            <div className="form-field">
              <span className="form-field__label">AI Generated</span>
              <label className="form-check">
                <input
                  type="checkbox"
                  checked={form.isAIGenerated}
                  onChange={(event) => change({ isAIGenerated: event.target.checked })}
                />
                This track was generated by AI
              </label>
            </div>
          </div>
          <Field label="Description" htmlFor="conversion-description">
            <textarea
              id="conversion-description"
              rows={3}
              value={form.description}
              onChange={(event) => change({ description: event.target.value })}
            />
          </Field>
        </section>

        <section className="form-section">
          <h3>
            <button
              type="button"
              className="form-section__fold"
              aria-expanded={advanced}
              onClick={() => setAdvanced((shown) => !shown)}
            >
              Advanced Settings <span className={`fold-arrow ${advanced ? 'is-open' : ''}`} aria-hidden="true">
                <ChevronIcon />
              </span>
            </button>
          </h3>
          {advanced && (
            <div className="form-columns">
              <Field label="Bars" htmlFor="conversion-bars">
                <select id="conversion-bars" value={form.bars} onChange={(event) => change({ bars: Number(event.target.value) })}>
                  {kBarsChoices.map((bars) => (
                    <option key={bars} value={bars}>
                      {bars}
                    </option>
                  ))}
                </select>
              </Field>
              <Field label="BPM Factor" htmlFor="conversion-bpm-factor">
                <select
                  id="conversion-bpm-factor"
                  value={form.bpmFactor ?? ''}
                  onChange={(event) => change({ bpmFactor: event.target.value === '' ? null : Number(event.target.value) })}
                >
                  {kFormBpmFactors.map((factor) => (
                    <option key={factor.label} value={factor.value ?? ''}>
                      {factor.label}
                    </option>
                  ))}
                </select>
              </Field>
            </div>
          )}
        </section>
      </ScrollArea>
      <div className="create-conversion__footer">
        <button type="button" className="conversions-button" onClick={onClose}>
          Cancel
        </button>
        <button type="submit" className="conversions-button conversions-button--start" disabled={isLoading}>
          {isLoading ? 'Starting...' : 'Start Conversion'}
        </button>
      </div>
    </form>
  );
}
