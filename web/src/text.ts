// Small text rules of the views.

const TITLE_LIMIT = 50;
const DAY_MS = 86_400_000;

// A task's title: the first line of the request, cut to 50 UTF-16 units plus "...". The cut
// never splits a character: an emoji that would straddle it is left out whole.
export function taskTitle(request: string): string {
  const firstLine = request.split("\n", 1)[0];
  if (firstLine.length <= TITLE_LIMIT) return firstLine;
  const last = firstLine.charCodeAt(TITLE_LIMIT - 1);
  const splitsPair = last >= 0xd800 && last <= 0xdbff;
  return `${firstLine.slice(0, splitsPair ? TITLE_LIMIT - 1 : TITLE_LIMIT)}...`;
}

// "Today", "Yesterday", "N days ago", or the date, from whole days elapsed. A time ahead of
// the page's clock counts as today.
export function taskDate(updatedAt: number, now: number): string {
  const days = Math.floor((now - updatedAt) / DAY_MS);
  if (days <= 0) return "Today";
  if (days === 1) return "Yesterday";
  if (days < 7) return `${days} days ago`;
  return new Date(updatedAt).toLocaleDateString();
}

// A mounted folder's short name: its last path component, or the whole path when that
// is empty (a root).
export function folderName(path: string): string {
  const last = path.split(/[\\/]/).pop() ?? "";
  return last === "" ? path : last;
}
