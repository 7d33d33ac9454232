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
  // When each conversion's current record (and so its signed addresses)
  // arrived, in milliseconds since the epoch.
  receivedAt: Record<string, number>;
  // Counts the fetches started; an answer to an older one than the newest
  // applied is stale. Kept across sign-out so no answer of the last account
  // can land.
  newestFetch: number;
  appliedFetch: number;
}

export const initialConversionState: ConversionState = {
  conversions: [],
  isLoading: false,
  error: null,
  pollingActive: false,
  receivedAt: {},
  newestFetch: 0,
  appliedFetch: 0,
};

function newestFirst(a: Conversion, b: Conversion) {
  return Date.parse(b.created_at) - Date.parse(a.created_at);
}

function same(a: Conversion, b: Conversion) {
  return JSON.stringify(a) === JSON.stringify(b);
}

// A record's addresses are signed when the server lists it, so the time it
// arrived tells how old they are. An unchanged record keeps its first time.
interface Received {
  at: number;
}
function received(list: Conversion[]) {
  return { payload: list, meta: { at: Date.now() } };
}

export const conversionSlice = createSlice({
  name: 'conversion',
  initialState: initialConversionState,
  reducers: {
    setConversions: {
      reducer(state, action: PayloadAction<Conversion[], string, Received>) {
        const held = new Map(state.conversions.map((entry) => [entry.id, entry]));
        const receivedAt: Record<string, number> = {};
        for (const incoming of action.payload) {
          const before = held.get(incoming.id);
          const known = state.receivedAt[incoming.id];
          receivedAt[incoming.id] = before && known !== undefined && same(before, incoming) ? known : action.meta.at;
        }
        const unchanged =
          state.conversions.length === action.payload.length &&
          state.conversions.every((held, index) => same(held, action.payload[index]));
        if (!unchanged) state.conversions = action.payload;
        state.receivedAt = receivedAt;
      },
      prepare: received,
    },
    // A quiet refresh: new or changed conversions replace or join the held
    // ones, held ones the answer lacks stay, newest first.
    updateConversions: {
      reducer(state, action: PayloadAction<Conversion[], string, Received>) {
        const byId = new Map(state.conversions.map((entry) => [entry.id, entry]));
        let changed = false;
        for (const incoming of action.payload) {
          const held = byId.get(incoming.id);
          if (!held || !same(held, incoming)) {
            byId.set(incoming.id, incoming);
            state.receivedAt[incoming.id] = action.meta.at;
            changed = true;
          }
        }
        // An unchanged answer leaves the list as it was, so the views that
        // follow it (and the packages' presence check) do not run again.
        if (changed) state.conversions = [...byId.values()].sort(newestFirst);
      },
      prepare: received,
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
    fetchStarted(state) {
      state.newestFetch += 1;
    },
    fetchApplied(state, action: PayloadAction<number>) {
      state.appliedFetch = Math.max(state.appliedFetch, action.payload);
    },
    // Sign-out: nothing of the last account's conversions (nor their signed
    // addresses) stays; fetches still on their way become stale.
    resetConversionState(state) {
      return { ...initialConversionState, newestFetch: state.newestFetch + 1, appliedFetch: state.newestFetch + 1 };
    },
  },
});

export const {
  setConversions,
  updateConversions,
  setLoading: setConversionsLoading,
  setError: setConversionsError,
  setPollingActive,
  fetchStarted: conversionFetchStarted,
  fetchApplied: conversionFetchApplied,
  resetConversionState,
} = conversionSlice.actions;
