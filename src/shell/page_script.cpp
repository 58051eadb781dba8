/*
 * Holds the page's half of the call bridge as JavaScript text and hands it out with one
 * build-dependent word filled in. In the page, invoke wraps a command into a call, send picks the
 * memory file or the script message, and the envelope that comes back is returned as its ok value
 * or thrown as its err. listen stores a callback under a number, and the backend's dispatch calls
 * find it again by that number. The script message handler named korvel must be registered before
 * the script runs, and so must the module's two functions, because the script reads them once and
 * then deletes them from window.
 */
#include "page_script.hpp"

#include <string>

namespace korvel::shell {

namespace {

// Calls travel as one JSON text {cmd, args}; the answer is a JSON envelope {ok} or {err}, so
// that a refusal rejects with the plain error string. When the program's web process module
// is loaded it lends the page one function for large replies; the call then says `bulk`, and a
// large answer comes as {bulk: token}, redeemed once through that function for the envelope
// itself, already parsed. A large event payload comes the same way, as a token, and a large
// call goes through the module too.
constexpr std::string_view kScript = R"JS((() => {
  'use strict';
  const takeReply = typeof window.__korvelTakeReply === 'function' ? window.__korvelTakeReply : null;
  const postCall = typeof window.__korvelPostCall === 'function' ? window.__korvelPostCall : null;
  delete window.__korvelTakeReply;
  delete window.__korvelPostCall;
  if (window.__KORVEL__) return;
  const handler = window.webkit.messageHandlers.korvel;
  const post = handler.postMessage.bind(handler);
  const callbacks = new Map();
  let nextCallback = 1;

  const take = (token) => new Promise((resolve, reject) => takeReply(token, resolve, reject));
  // A long call (a note being written) goes to the shell in a memory file through the module; a
  // shorter one, or one the module cannot send, as the script message. The long texts among its
  // arguments travel beside the call's JSON, as raw text in the same file: turning a long note into
  // JSON here and reading it back in the shell cost more than the rest of its way. The call names
  // them ({texts: [key, ...]}, in order) and the shell puts them back under their keys. A text that
  // is not well formed (a lone surrogate) stays in the JSON, where its escape says what it holds.
  const LARGE_CALL = 64 * 1024;
  const wellFormed = typeof String.prototype.isWellFormed === 'function';
  let largeCalls = 0;
  const stringify = (call) => {
    try {
      return JSON.stringify(call, replacer);
    } catch (e) {
      throw String(e && e.message ? e.message : e);
    }
  };
  // The long texts of the call's arguments taken out of it: [the call without them, the texts],
  // or null when there are none. A text whose UTF-8 bytes the caller gave (utf8[key], a
  // Uint8Array) goes as those bytes, which the module then need not make on this thread.
  const takeTexts = (call, utf8) => {
    const args = call.args;
    if (!postCall || !wellFormed || !args || typeof args !== 'object' || Array.isArray(args)) return null;
    const keys = Object.keys(args).filter((key) => typeof args[key] === 'string' &&
      args[key].length >= LARGE_CALL && args[key].isWellFormed());
    if (keys.length === 0) return null;
    const rest = { ...args };
    for (const key of keys) delete rest[key];
    const given = (key) => (utf8 && utf8[key] instanceof Uint8Array ? utf8[key] : args[key]);
    return [{ ...call, args: rest, texts: keys }, keys.map(given)];
  };
  const postLarge = (message, texts) => {
    let sent = false;
    const answer = new Promise((resolve, reject) => {
      sent = postCall(message, texts, resolve, reject);
    });
    if (!sent) return null;
    largeCalls++;
    return answer;
  };
  const send = (call, utf8) => {
    const split = takeTexts(call, utf8);
    if (split) {
      const answer = postLarge(stringify(split[0]), split[1]);
      if (answer) return answer;
    }
    const message = stringify(call);
    if (postCall && message.length >= LARGE_CALL) {
      const answer = postLarge(message, []);
      if (answer) return answer;
    }
    return post(message);
  };
  // Test builds keep the tokens they redeemed; other builds keep nothing.
  const tokens = TOKENS_KEPT ? [] : null;
  const eventTokens = TOKENS_KEPT ? [] : null;
  const seen = (token) => tokens && tokens.push(token);

  // Byte arrays travel as plain arrays of numbers.
  const replacer = (_key, value) => (ArrayBuffer.isView(value) ? Array.from(value) : value);

  async function invoke(cmd, args = {}, utf8 = undefined) {
    const call = { cmd: String(cmd), args: args === undefined ? {} : args };
    if (takeReply) call.bulk = true;
    let envelope = JSON.parse(await send(call, utf8));
    // Events sent before this answer and still being taken are handed on first.
    const behind = eventsBehind;
    if (takeReply && Object.prototype.hasOwnProperty.call(envelope, 'bulk')) {
      const token = String(envelope.bulk);
      seen(token);
      envelope = take(token);
      envelope.catch(() => {});
    }
    if (behind) await behind;
    envelope = await envelope;
    if (Object.prototype.hasOwnProperty.call(envelope, 'err')) throw envelope.err;
    return envelope.ok;
  }

  async function listen(event, handler) {
    const id = nextCallback++;
    callbacks.set(id, handler);
    let eventId;
    try {
      eventId = await invoke('plugin:event|listen', { event, target: { kind: 'Any' }, handler: id });
    } catch (e) {
      callbacks.delete(id);
      throw e;
    }
    return async () => {
      callbacks.delete(id);
      await invoke('plugin:event|unlisten', { event, eventId });
    };
  }

  function deliver(targets, event, payload) {
    for (const [handlerId, eventId] of targets) {
      const callback = callbacks.get(handlerId);
      if (!callback) continue;
      try {
        callback({ event, id: eventId, payload });
      } catch (e) {
        console.error(e);
      }
    }
  }

  // Events reach their listeners in the order the backend sent them. A large payload comes as a
  // token and is taken first; while one is on its way, later events wait behind it, and so do
  // the answers to calls that came after it. eventsBehind settles once the last of them is
  // handed on (null when none is waiting).
  let eventsBehind = null;
  function inOrder(step) {
    const done = (eventsBehind || Promise.resolve()).then(step);
    eventsBehind = done;
    done.then(() => {
      if (eventsBehind === done) eventsBehind = null;
    });
  }

  // Called by the backend: targets is a list of [handler, eventId].
  function dispatch(targets, event, payload) {
    if (eventsBehind) inOrder(() => deliver(targets, event, payload));
    else deliver(targets, event, payload);
  }

  // Called by the backend for a payload kept under a token.
  function dispatchLarge(targets, event, token) {
    if (eventTokens) eventTokens.push(token);
    const payload = takeReply
      ? take(token)
      : Promise.reject('the large event cannot be taken');
    payload.catch(() => {});
    inOrder(() => payload.then(
      (value) => deliver(targets, event, value),
      (e) => console.error(`the event ${event} was lost: ${e}`)));
  }

  Object.defineProperty(window, '__KORVEL__', {
    value: Object.freeze(tokens
      ? { invoke, listen, _dispatch: dispatch, _dispatchLarge: dispatchLarge,
          _largeReplies: Object.freeze({ tokens, eventTokens, take, calls: () => largeCalls }) }
      : { invoke, listen, _dispatch: dispatch, _dispatchLarge: dispatchLarge }),
    writable: false,
    configurable: false,
    enumerable: false,
  });

  // Drag region: pressing the primary button on an element carrying data-kvl-drag-region
  // moves the window; a double click toggles maximise.
  document.addEventListener('mousedown', (e) => {
    const target = e.target;
    if (e.button !== 0 || !(target instanceof Element)) return;
    const mark = target.getAttribute('data-kvl-drag-region');
    if (mark === null || mark === 'false') return;
    e.preventDefault();
    const cmd = e.detail === 2 ? 'plugin:window|internal_toggle_maximize' : 'plugin:window|start_dragging';
    invoke(cmd, { label: 'main' }).catch((err) => console.error(err));
  }, true);
})();
)JS";

}  // namespace

// Some orders inside the script matter. listen stores its callback before it asks the backend, so
// an event that overtakes the answer still finds it; a refusal removes it again. invoke starts
// taking a bulk reply before it waits for earlier events, so both proceed together, and its empty
// catch only stops an early failure from being reported as unhandled: the later await still throws
// it. LARGE_CALL counts UTF-16 units, not bytes: a 70000-unit argument is at least 65536 and
// leaves the JSON, while two of 40000 stay in it, yet their message is long enough to go through
// the module whole.
std::string_view page_script() {
#ifdef KORVEL_AUTOMATION
  // The value is JavaScript source, not a C++ bool, since it is pasted into the script. With true,
  // tokens and eventTokens become arrays that grow for as long as the document lives, and the
  // frozen __KORVEL__ object gains _largeReplies.
  constexpr std::string_view kKeepTokens = "true";
#else
  // With false both lists are null, so seen and dispatchLarge record nothing and _largeReplies is
  // left off the object. The page must therefore not count on that member being there.
  constexpr std::string_view kKeepTokens = "false";
#endif
  // Built on the first call and kept until the program ends. Initialisation of a local static runs
  // once even when several threads arrive together, so no lock is needed here.
  static const std::string script = [&] {
    // A copy is needed because kScript is a constant and the replacement changes the length of the
    // text.
    std::string text(kScript);
    // Must match the word in the script letter for letter. A mark left in place would be an
    // undeclared name in the page, and the script would stop with a ReferenceError before it
    // defines __KORVEL__.
    constexpr std::string_view kMark = "TOKENS_KEPT";
    // Replaces each occurrence, of which the script has two, one for each token list. The search
    // resumes at the place just replaced, which is still inside the text although it shrank: with
    // false, 11 characters become 5 and the rest moves 6 to the left. The loop ends because
    // neither replacement contains the mark; a value that did would be found again for ever.
    for (std::size_t at = text.find(kMark); at != std::string::npos; at = text.find(kMark, at))
      text.replace(at, kMark.size(), kKeepTokens);
    return text;
  }();
  // The view points into the static string, so callers may keep it without copying while the
  // program runs, and each call returns the same text.
  return script;
}

}  // namespace korvel::shell
