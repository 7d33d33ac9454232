import { createSlice, type PayloadAction } from '@reduxjs/toolkit';

export type ConversionStatus = 'QUEUED' | 'PROCESSING' | 'SUCCESS' | 'FAILED';

// A conversion as the API server sends it (its keys are snake case).
export interface Conversion {
  id: string;
  status: ConversionStatus;
  track_name: string;
  track_author?: string;
  track_genre?: string;
  track_description?: string;
  tempo?: number;
  signature?: number[];
  fileNamesSorted?: string[][];
  cover_url?: string;
  download_url?: string;
  errorMessage?: string;
  created_at: string;
  [extra: string]: unknown;
}

export interface ConversionState {
  conversions: Conversion[];
  isLoading: boolean;
  error: string | null;
  pollingActive: boolean;
}

export const initialConversionState: ConversionState = {
  conversions: [],
  isLoading: false,
  error: null,
  pollingActive: false,
};

function newestFirst(a: Conversion, b: Conversion) {
  return Date.parse(b.created_at) - Date.parse(a.created_at);
}

export const conversionSlice = createSlice({
  name: 'conversion',
  initialState: initialConversionState,
  reducers: {
    setConversions(state, action: PayloadAction<Conversion[]>) {
      state.conversions = action.payload;
    },
    // A quiet refresh: new or changed conversions replace or join the held
    // ones, held ones the answer lacks stay, newest first.
    updateConversions(state, action: PayloadAction<Conversion[]>) {
      const byId = new Map(state.conversions.map((entry) => [entry.id, entry]));
      for (const incoming of action.payload) {
        const held = byId.get(incoming.id);
        if (!held || JSON.stringify(held) !== JSON.stringify(incoming)) byId.set(incoming.id, incoming);
      }
      state.conversions = [...byId.values()].sort(newestFirst);
    },
    setLoading(state, action: PayloadAction<boolean>) {
      state.isLoading = action.payload;
    },
    setError(state, action: PayloadAction<string | null>) {
      state.error = action.payload;
    },
    setPollingActive(state, action: PayloadAction<boolean>) {
      state.pollingActive = action.payload;
    },
  },
});

export const {
  setConversions,
  updateConversions,
  setLoading: setConversionsLoading,
  setError: setConversionsError,
  setPollingActive,
} = conversionSlice.actions;
