import { useEffect, useState } from 'react';
import { call, on, type AppConfig } from './bridge/bridge';
import { useAppDispatch, useAppSelector } from './app/hooks';
import { configFetched } from './features/config/configSlice';
import { eventReceived, kKnownEvents } from './features/events/eventsSlice';
import { PlayerPanel } from './features/player/PlayerPanel';
import './App.css';

export function App() {
  const dispatch = useAppDispatch();
  const config = useAppSelector((state) => state.config);
  const events = useAppSelector((state) => state.events.received);
  const [configError, setConfigError] = useState<string | null>(null);

  useEffect(() => {
    const unsubscribers = kKnownEvents.map((name) => on(name, (value) => dispatch(eventReceived({ name, value }))));
    return () => unsubscribers.forEach((unsubscribe) => unsubscribe());
  }, [dispatch]);

  useEffect(() => {
    let current = true;
    call<AppConfig>('GetAppConfig').then(
      (answer) => current && dispatch(configFetched(answer)),
      (error: Error) => current && setConfigError(error.message),
    );
    return () => {
      current = false;
    };
  }, [dispatch]);

  return (
    <main className="app">
      <header className="top-bar">Sonavell</header>
      <PlayerPanel />
      <section aria-labelledby="config-heading">
        <h2 id="config-heading">Configuration</h2>
        {configError !== null ? (
          <p role="alert">{configError}</p>
        ) : (
          <dl>
            <dt>Server</dt>
            <dd data-testid="server-url">{config.serverURL}</dd>
            <dt>Image server</dt>
            <dd data-testid="image-server-url">{config.imageServerURL}</dd>
          </dl>
        )}
      </section>
      <section aria-labelledby="events-heading">
        <h2 id="events-heading">Events</h2>
        <ol data-testid="event-list">
          {events.map((event, index) => (
            <li key={index}>
              {event.name}
              {event.payload && ` ${event.payload}`}
            </li>
          ))}
        </ol>
      </section>
    </main>
  );
}
