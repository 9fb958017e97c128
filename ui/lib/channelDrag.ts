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

/**
 * What the pointer carries: the channel's picture and name. Left to itself the
 * engine draws the dragged element as it sits on screen, clipped and blended with
 * whatever is around it (a piece of a tile header under the sidebar's row).
 */
function dragImage(channel: Channel): HTMLElement {
  const chip = document.createElement("div");
  chip.className =
    "fixed -top-96 left-0 flex items-center gap-2 rounded-full border-2 border-ring-purple bg-panel py-1 pr-3 pl-1 text-sm font-semibold text-white";
  chip.dataset.testid = "channel-drag-image";
  if (channel.thumbnail_url !== "") {
    const picture = document.createElement("img");
    picture.src = channel.thumbnail_url;
    picture.alt = "";
    picture.className = "h-6 w-6 rounded-full";
    chip.append(picture);
  }
  chip.append(document.createTextNode(channel.display_name));
  return chip;
}

/** For a row's dragstart: puts the channel on the drag and marks the document until the drag ends. */
export function startChannelDrag(dataTransfer: DataTransfer, channel: Channel): void {
  dataTransfer.setData(CHANNEL_DRAG_TYPE, JSON.stringify(channel));
  dataTransfer.setData("text/plain", channel.broadcaster_login);
  dataTransfer.effectAllowed = "copy";
  // The image is taken from the element as it is drawn now; it can go right after.
  const image = dragImage(channel);
  document.body.append(image);
  dataTransfer.setDragImage(image, 16, 16);
  setTimeout(() => image.remove(), 0);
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
