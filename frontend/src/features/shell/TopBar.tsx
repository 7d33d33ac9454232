import { useState, type CSSProperties } from 'react';
import { useAppDispatch, useAppSelector } from '../../app/hooks';
import { LogOutDialog } from '../auth/LogOutDialog';
import { setIsConversionsModalOpen, setIsSettingsModalOpen } from '../player/playerSlice';
import { lighten, rgba } from '../../ui/accent';
import { selectAccentRGB, selectUserEmail } from './selectors';

export function TopBar() {
  const dispatch = useAppDispatch();
  const [askingToLogOut, setAskingToLogOut] = useState(false);
  const email = useAppSelector(selectUserEmail);
  const accent = useAppSelector(selectAccentRGB);
  const buttonStyle = {
    '--button-fill': rgba(accent, 0.1),
    '--button-border': rgba(lighten(accent, 50), 0.3),
  } as CSSProperties;
  return (
    <header className="top-bar">
      <div className="top-bar__end">
        <span className="top-bar__email">{email}</span>
        <button type="button" className="top-bar__button" style={buttonStyle} onClick={() => dispatch(setIsSettingsModalOpen(true))}>
          Settings
        </button>
        <button
          type="button"
          className="top-bar__button"
          style={buttonStyle}
          onClick={() => dispatch(setIsConversionsModalOpen(true))}
        >
          Conversions
        </button>
        <button
          type="button"
          className="top-bar__button"
          style={buttonStyle}
          onClick={() => setAskingToLogOut(true)}
        >
          Log Out
        </button>
      </div>
      <LogOutDialog open={askingToLogOut} onClose={() => setAskingToLogOut(false)} />
    </header>
  );
}
