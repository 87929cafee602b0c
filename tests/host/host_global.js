// The page's shell global when the page runs in a plain browser against tandri-test-host.
// The token comes from the page's own address (?token=…); the page is only handed out
// with it, so nothing secret is written into this script.
(() => {
  const token = new URLSearchParams(window.location.search).get('token') || '';

  async function post(path, body) {
    const response = await fetch(path, {
      method: 'POST',
      headers: { 'Content-Type': 'application/json', 'X-Tandri-Token': token },
      body: JSON.stringify(body),
    });
    if (!response.ok) throw new Error(`test host answered HTTP ${response.status}`);
    return response.json();
  }

  async function invoke(cmd, args) {
    const answer = await post('/invoke', { cmd, args: args ?? {} });
    if ('ok' in answer) return answer.ok;
    throw answer.err;
  }

  // One event stream serves every listener of the page.
  const handlers = new Map();
  let opened = null;
  function openStream() {
    if (opened) return opened;
    opened = new Promise((resolve, reject) => {
      const source = new EventSource(`/events?token=${encodeURIComponent(token)}`);
      source.addEventListener('open', () => resolve(), { once: true });
      source.addEventListener('error', () => {
        if (source.readyState === EventSource.CLOSED) {
          opened = null;
          reject(new Error('test host event stream failed'));
        }
      });
      source.addEventListener('message', (message) => {
        const { event, payload } = JSON.parse(message.data);
        for (const handler of [...(handlers.get(event) ?? [])]) {
          try {
            handler(payload);
          } catch (error) {
            console.error(error);
          }
        }
      });
    });
    return opened;
  }

  async function listen(event, handler) {
    await openStream();
    const set = handlers.get(event) ?? new Set();
    handlers.set(event, set);
    set.add(handler);
    return () => {
      set.delete(handler);
    };
  }

  async function open(options) {
    const response = await fetch('/dialog', { headers: { 'X-Tandri-Token': token } });
    if (!response.ok) throw new Error(`test host answered HTTP ${response.status}`);
    const folders = await response.json();
    if (folders.length === 0) return null;
    return options && options.multiple ? folders : folders[0];
  }

  window.__TANDRI__ = { invoke, listen, dialog: { open } };
})();
