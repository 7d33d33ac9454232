import { useEffect } from 'react';
import { useAppDispatch, useAppSelector } from '../../app/hooks';
import { kAccessTokenKey } from '../../api/authClient';
import { ConversionsDialog } from '../conversions/ConversionsDialog';
import { PlayerPanel } from '../player/PlayerPanel';
import { AddToPlaylistDialog } from '../playlists/AddToPlaylistDialog';
import { CreatePlaylistDialog } from '../playlists/CreatePlaylistDialog';
import { PlaylistsPanel } from '../playlists/PlaylistsPanel';
import { AccessibilityDialog } from '../settings/AccessibilityDialog';
import { SettingsDialog } from '../settings/SettingsDialog';
import { TrackList } from '../tracks/TrackList';
import { TopBar } from './TopBar';
import { startMainScreen } from './startup';
import { useFirstScreenMark } from '../../ui/firstScreen';
import { useServerWatch } from './serverWatch';

// Watches the server for as long as the panels are shown.
function ServerWatch() {
  useServerWatch();
  return null;
}

export function MainScreen() {
  const dispatch = useAppDispatch();
  // Redrawn on sign-in and sign-out, when the token comes and goes.
  useAppSelector((state) => state.user.accessToken);
  useEffect(() => {
    void dispatch(startMainScreen());
  }, [dispatch]);
  const signedIn = localStorage.getItem(kAccessTokenKey) !== null;
  useFirstScreenMark(signedIn);
  return (
    <div className="main-screen">
      <TopBar />
      {signedIn && (
        <div className="panels">
          <ServerWatch />
          <aside className="side-panel side-panel--left glass-panel" aria-labelledby="playlists-heading">
            <h2 id="playlists-heading" className="panel-heading">
              MY PLAYLISTS
            </h2>
            <PlaylistsPanel />
          </aside>
          <main className="centre-panel">
            <TrackList />
          </main>
          <aside className="side-panel side-panel--right glass-panel" aria-labelledby="now-playing-heading">
            <h2 id="now-playing-heading" className="panel-heading">
              NOW PLAYING
            </h2>
            <PlayerPanel />
          </aside>
        </div>
      )}
      <SettingsDialog />
      <ConversionsDialog />
      <AccessibilityDialog />
      <AddToPlaylistDialog />
      <CreatePlaylistDialog />
    </div>
  );
}

