// Saves whole records one at a time. While one save is in flight, later records wait;
// when several pile up only the newest is written, so the last record always lands last.
export class SaveQueue<T> {
  private running = false;
  private pending: { record: T; settled: Array<() => void> } | null = null;
  private idleWaiters: Array<() => void> = [];

  constructor(private readonly save: (record: T) => Promise<void>) {}

  // Resolves once this record, or a newer one that replaced it, has been saved (or its
  // save has failed; `save` reports its own failures).
  push(record: T): Promise<void> {
    return new Promise((resolve) => {
      if (this.pending) {
        this.pending.record = record;
        this.pending.settled.push(resolve);
      } else {
        this.pending = { record, settled: [resolve] };
      }
      if (!this.running) void this.drain();
    });
  }

  // Resolves once every record pushed so far has been written (or has failed): callers that
  // read the stored record back, such as the connection test, wait for this first.
  idle(): Promise<void> {
    if (!this.running && !this.pending) return Promise.resolve();
    return new Promise((resolve) => this.idleWaiters.push(resolve));
  }

  private async drain(): Promise<void> {
    this.running = true;
    while (this.pending) {
      const { record, settled } = this.pending;
      this.pending = null;
      try {
        await this.save(record);
      } catch {
        // The save function logs its own failures; the queue goes on.
      }
      for (const resolve of settled) resolve();
    }
    this.running = false;
    const waiters = this.idleWaiters;
    this.idleWaiters = [];
    for (const resolve of waiters) resolve();
  }
}
