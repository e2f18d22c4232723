/** An abort signal that tells how many listeners it still holds. */
export function countedSignal() {
  const controller = new AbortController();
  const live = new Set<unknown>();
  const { signal } = controller;
  const add = signal.addEventListener.bind(signal);
  const remove = signal.removeEventListener.bind(signal);
  signal.addEventListener = (type: string, listener: EventListenerOrEventListenerObject, options?: unknown) => {
    live.add(listener);
    add(type, listener, options as AddEventListenerOptions);
    // A listener added "once" goes by itself when it fires.
    if ((options as AddEventListenerOptions | undefined)?.once) add(type, () => live.delete(listener), { once: true });
  };
  signal.removeEventListener = (type: string, listener: EventListenerOrEventListenerObject) => {
    live.delete(listener);
    remove(type, listener);
  };
  return { controller, signal, listeners: () => live.size };
}
