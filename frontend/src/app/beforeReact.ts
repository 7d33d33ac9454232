// Imported first by the page's entry, so it runs before React's scheduler
// is loaded and picks its way of posting tasks.
import { installImmediateTasks } from './immediateTasks';

installImmediateTasks();
