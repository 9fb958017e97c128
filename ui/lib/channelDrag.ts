// A channel carried by a drag from a search result or a sidebar row onto a tile,
// which takes it in place of its own channel.
//
// This is the browser's own drag and drop, not the grid's drag library: the rows
// live in the header and the sidebar, outside the grid's drag context, and a native
// drag carries the channel as data, so neither feature imports the other. What
// arrives is read like any input from outside: only our own type, and only a
// well-formed channel.
import { readChannel } from "./channelRecord";
import type { Channel } from "./types";

export const CHANNEL_DRAG_TYPE = "application/x-panelora-channel";

/**
 * Set on the document element while a channel is dragged: the players' frames
 * (another origin) would swallow the drag's events over a tile, so the style sheet
 * lets the events through to the tile while it is set.
 */
export const CHANNEL_DRAG_ATTRIBUTE = "data-channel-drag";

function clearDragMark() {
  document.documentElement.removeAttribute(CHANNEL_DRAG_ATTRIBUTE);
}

/** For a row's dragstart: puts the channel on the drag and marks the document until the drag ends. */
export function startChannelDrag(dataTransfer: DataTransfer, channel: Channel): void {
  dataTransfer.setData(CHANNEL_DRAG_TYPE, JSON.stringify(channel));
  dataTransfer.setData("text/plain", channel.broadcaster_login);
  dataTransfer.effectAllowed = "copy";
  document.documentElement.setAttribute(CHANNEL_DRAG_ATTRIBUTE, "");
  // The row may be gone by the time the drag ends (a dropdown that closed), and then
  // its own dragend never comes: the window's drop or dragend clears the mark too.
  window.addEventListener("drop", clearDragMark, { capture: true, once: true });
  window.addEventListener("dragend", clearDragMark, { capture: true, once: true });
}

/** Whether a drag carries a channel (during dragover only the types can be read). */
export function carriesChannel(dataTransfer: DataTransfer | null): boolean {
  return dataTransfer !== null && [...dataTransfer.types].includes(CHANNEL_DRAG_TYPE);
}

/** The dropped channel, or null for anything that is not one of ours, whole. */
export function droppedChannel(dataTransfer: DataTransfer | null): Channel | null {
  const text = dataTransfer?.getData(CHANNEL_DRAG_TYPE);
  if (!text) return null;
  let value: unknown;
  try {
    value = JSON.parse(text);
  } catch {
    return null;
  }
  const channel = readChannel(value, "the dropped channel");
  return "value" in channel ? channel.value : null;
}
