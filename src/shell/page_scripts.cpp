/*
 * Holds the two scripts that make up the page's bridge, as raw-string literals. The bridge-world
 * script owns a message channel and passes one end to the page-world script through
 * window.postMessage. The page sends {id, cmd, args} over that channel. The bridge script forwards
 * each call to the native handler under a call id of its own. Native later runs __tandriAnswer or
 * __tandriDeliver, which the bridge script turns into {id, answer} or {event, payload} messages
 * back over the channel.
 */
#include "shell/page_scripts.h"

namespace tandri::shell {

// Call ids look like "<documentId>:1", "<documentId>:2" and so on, and are mapped back to the
// page's numeric id when answered. An answer whose call is unknown or already settled is ignored,
// so each call settles at most once. If posting to the handler throws, the call is settled at once
// with {ok: false}. Messages without a numeric id and a string cmd are dropped.
const char* const kBridgeScript = R"JS((() => {
  const handler = window.webkit.messageHandlers.tandri;
  const { port1, port2 } = new MessageChannel();
  const fail = (error) => ({ ok: false, value: String(error && error.message ? error.message : error) });
  // The page's calls waiting for their answers: the page's id by the call's id. A call's id
  // begins with this document's own random part, so that no answer meant for a document
  // that was here before matches a call of this one.
  const waiting = new Map();
  const documentId = Array.from(crypto.getRandomValues(new Uint32Array(4)), (n) => n.toString(16)).join("");
  let lastCall = 0;
  // Native settles a call here, after the events that were sent before its answer.
  window.__tandriAnswer = (call, answer) => {
    const id = waiting.get(call);
    if (id === undefined) return;
    waiting.delete(call);
    port1.postMessage({ id, answer });
  };
  port1.onmessage = ({ data }) => {
    if (!data || typeof data.id !== "number" || typeof data.cmd !== "string") return;
    const call = `${documentId}:${++lastCall}`;
    waiting.set(call, data.id);
    try {
      handler.postMessage({ call, cmd: data.cmd, args: data.args });
    } catch (error) {
      window.__tandriAnswer(call, fail(error));
    }
  };
  window.__tandriDeliver = (event, payload) => port1.postMessage({ event, payload });
  window.postMessage({ tandriBridge: true }, "*", [port2]);
})();
)JS";

// Guarded so a second run keeps the first API. Messages wait in `queued` until the bridge's port
// arrives. A capture-phase listener accepts only the first tandriBridge message that comes from
// this window with exactly one port, and stops its propagation. Calls and listeners share one
// counter, so listen() takes id 1 and its invoke takes id 2. A handler is registered before the
// native listen and removed if that fails. The returned unlisten sends at most one unlisten.
// Handlers are copied before an event runs them, and a throwing handler is only logged.
const char* const kPageScript = R"JS((() => {
  if (window.__TANDRI__) return;
  let port = null;
  const queued = [];
  const pending = new Map();
  const handlers = new Map();
  let nextId = 1;

  const send = (message) => (port ? port.postMessage(message) : queued.push(message));
  const receive = ({ data }) => {
    if (!data) return;
    if (typeof data.id === "number") {
      const call = pending.get(data.id);
      if (!call) return;
      pending.delete(data.id);
      if (data.answer && data.answer.ok) call.resolve(data.answer.value);
      else call.reject(data.answer ? data.answer.value : "no answer");
    } else if (typeof data.event === "string") {
      for (const entry of [...handlers.values()]) {
        if (entry.event !== data.event) continue;
        try {
          entry.handler(data.payload);
        } catch (error) {
          console.error("A listener for", data.event, "failed:", error);
        }
      }
    }
  };
  window.addEventListener("message", (event) => {
    const data = event.data;
    if (port || event.source !== window || !data || data.tandriBridge !== true) return;
    if (event.ports.length !== 1) return;
    event.stopImmediatePropagation();
    port = event.ports[0];
    port.onmessage = receive;
    for (const message of queued.splice(0)) port.postMessage(message);
  }, true);

  const invoke = (cmd, args = {}) =>
    new Promise((resolve, reject) => {
      const id = nextId++;
      pending.set(id, { resolve, reject });
      try {
        send({ id, cmd: String(cmd), args });
      } catch (error) {
        pending.delete(id);
        reject(String(error && error.message ? error.message : error));
      }
    });

  const listen = async (event, handler) => {
    const id = nextId++;
    handlers.set(id, { event, handler });
    try {
      await invoke("plugin:event|listen", { event, handler: id });
    } catch (error) {
      handlers.delete(id);
      throw error;
    }
    return () => {
      if (handlers.delete(id))
        invoke("plugin:event|unlisten", { event, eventId: id }).catch(() => {});
    };
  };

  const open = (options = {}) => invoke("plugin:dialog|open", { ...options });

  window.addEventListener("click", (event) => {
    if (event.defaultPrevented || !(event.target instanceof Element)) return;
    const link = event.target.closest("a");
    if (!link || link.target !== "_blank") return;
    const href = link.href;
    if (!/^(https?:\/\/|mailto:|tel:)/.test(href)) return;
    event.preventDefault();
    invoke("plugin:shell|open", { path: href }).catch((error) => console.error(error));
  });

  Object.defineProperty(window, "__TANDRI__", {
    value: Object.freeze({ invoke, listen, dialog: Object.freeze({ open }) }),
    writable: false,
    configurable: false,
  });
})();
)JS";

}  // namespace tandri::shell
