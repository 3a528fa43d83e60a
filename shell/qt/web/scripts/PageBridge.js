// Runs in the application's own script world of every frame, before the page's scripts. The
// page cannot read its variables, so %TOKEN% marks messages only this script can send.
//
// Messages go to the native side as console lines "%TOKEN% {json}":
//   {kind: 'link', url}   the user activated a link (sent before its navigation starts)
//   {kind: 'submit', nonce, url, contentType, body (base64), origin, frameUrl, mainFrame}
//                         a POST form was submitted; the submission waits for a decision
// The native side answers a submission with window['%TOKEN%'].decide(nonce, allow) in the
// top frame; the top frame passes decisions for its frames on with postMessage.
(function () {
    'use strict';
    const TOKEN = '%TOKEN%';
    const SUBMIT_EVENT = '%SUBMIT_EVENT%';
    const DECISION = 'mdFormDecision';
    if (window[TOKEN]) return;

    // This world's own accessors: a field named "action" or "submit" cannot shadow them.
    const formProto = HTMLFormElement.prototype;
    const read = (name) => Object.getOwnPropertyDescriptor(formProto, name).get;
    const formAction = read('action');
    const formMethod = read('method');
    const formEnctype = read('enctype');
    const formTarget = read('target');
    const nativeSubmit = formProto.submit;
    const pending = new Map();

    function send(message) {
        console.log(TOKEN + ' ' + JSON.stringify(message));
    }

    function randomNonce() {
        const bytes = new Uint8Array(16);
        crypto.getRandomValues(bytes);
        return Array.from(bytes, (b) => b.toString(16).padStart(2, '0')).join('');
    }

    function overridden(submitter, attribute, property, fallback) {
        return submitter && submitter.hasAttribute(attribute) ? submitter[property] : fallback;
    }

    // Where and how the form is sent, with the submit button's own overrides.
    function describe(form, submitter) {
        return {
            action: overridden(submitter, 'formaction', 'formAction', formAction.call(form)),
            method: overridden(submitter, 'formmethod', 'formMethod', formMethod.call(form)),
            enctype: overridden(submitter, 'formenctype', 'formEnctype', formEnctype.call(form)),
            target: overridden(submitter, 'formtarget', 'formTarget', formTarget.call(form)),
        };
    }

    // The button that submitted is part of the form data at its own place in the form, but
    // new FormData(form) and form.submit() leave it out. Hidden stand-ins right after it put
    // its entries where the browser would.
    function addStandIns(submitter) {
        if (!submitter) return [];
        const entries = [];
        if (submitter.type === 'image') {
            const prefix = submitter.name ? submitter.name + '.' : '';
            entries.push([prefix + 'x', '0'], [prefix + 'y', '0']);
        } else if (submitter.name) {
            entries.push([submitter.name, submitter.value]);
        }
        let anchor = submitter;
        return entries.map(([name, value]) => {
            const input = document.createElement('input');
            input.type = 'hidden';
            input.name = name;
            input.value = value;
            if (submitter.hasAttribute('form')) {
                input.setAttribute('form', submitter.getAttribute('form'));
            }
            anchor.after(input);
            anchor = input;
            return input;
        });
    }

    function toBase64(bytes) {
        let text = '';
        for (let i = 0; i < bytes.length; i += 0x8000) {
            text += String.fromCharCode.apply(null, bytes.subarray(i, i + 0x8000));
        }
        return btoa(text);
    }

    // The body the browser sends. Multipart goes through the browser's own encoder (the one
    // its form submission uses); the two text forms follow the same rules by hand.
    function encode(formData, enctype) {
        if (enctype === 'multipart/form-data') {
            const response = new Response(formData);
            return response.arrayBuffer().then((buffer) => ({
                contentType: response.headers.get('content-type'),
                bytes: new Uint8Array(buffer),
            }));
        }
        const crlf = (text) => text.replace(/\r\n|\r|\n/g, '\r\n');
        const pairs = [];
        for (const [name, value] of formData) {
            pairs.push([crlf(name), crlf(typeof value === 'string' ? value : value.name)]);
        }
        let text;
        if (enctype === 'text/plain') {
            text = pairs.map(([name, value]) => name + '=' + value + '\r\n').join('');
        } else {
            text = new URLSearchParams(pairs).toString();
        }
        return Promise.resolve({contentType: enctype, bytes: new TextEncoder().encode(text)});
    }

    function capture(form, submitter) {
        const target = describe(form, submitter);
        if (target.method !== 'post') return false;
        const standIns = addStandIns(submitter);
        let formData;
        try {
            formData = new FormData(form);
        } finally {
            standIns.forEach((input) => input.remove());
        }
        const nonce = randomNonce();
        pending.set(nonce, {form, submitter, target});
        encode(formData, target.enctype).then(
            (encoded) => send({
                kind: 'submit',
                nonce,
                url: target.action,
                contentType: encoded.contentType,
                body: toBase64(encoded.bytes),
                origin: location.origin,
                frameUrl: location.href,
                mainFrame: window === window.top,
            }),
            // Nothing to show the application: let the browser submit on its own.
            () => resume(nonce, true));
        return true;
    }

    // Submits as the browser would have, without a second submit event: this world's untouched
    // submit(), with the button's overrides and stand-ins in place for that moment.
    function submitNatively({form, submitter, target}) {
        const saved = {};
        for (const name of Object.keys(target)) {
            saved[name] = form.getAttribute(name);
            form.setAttribute(name, target[name]);
        }
        const standIns = addStandIns(submitter);
        try {
            nativeSubmit.call(form);
        } finally {
            standIns.forEach((input) => input.remove());
            for (const name of Object.keys(saved)) {
                if (saved[name] === null) {
                    form.removeAttribute(name);
                } else {
                    form.setAttribute(name, saved[name]);
                }
            }
        }
    }

    function resume(nonce, allow) {
        const entry = pending.get(nonce);
        if (!entry) return false;
        pending.delete(nonce);
        if (allow) submitNatively(entry);
        return true;
    }

    function framesBelow(win, list) {
        for (let i = 0; i < win.frames.length; ++i) {
            list.push(win.frames[i]);
            framesBelow(win.frames[i], list);
        }
        return list;
    }

    Object.defineProperty(window, TOKEN, {
        value: Object.freeze({
            decide(nonce, allow) {
                if (resume(nonce, allow)) return;
                for (const frame of framesBelow(window, [])) {
                    frame.postMessage({[DECISION]: nonce, allow}, '*');
                }
            },
        }),
    });

    // A decision for a submission of this frame, passed on by the top frame. The nonce is
    // known only to this world and the native side, and is good for one submission.
    window.addEventListener('message', (event) => {
        const data = event.data;
        if (data && typeof data === 'object' && typeof data[DECISION] === 'string') {
            resume(data[DECISION], data.allow === true);
        }
    });

    // Registered before any page script, on the window, in the bubbling phase: the page's own
    // handlers on the form have run and may have cancelled the submission already.
    window.addEventListener('submit', (event) => {
        if (event.defaultPrevented || !(event.target instanceof HTMLFormElement)) return;
        if (capture(event.target, event.submitter)) event.preventDefault();
    });

    window.addEventListener(SUBMIT_EVENT, (event) => {
        if (event.target instanceof HTMLFormElement && capture(event.target, null)) {
            event.preventDefault();
        }
    }, true);

    window.addEventListener('click', (event) => {
        if (event.defaultPrevented || !(event.target instanceof Element)) return;
        const link = event.target.closest('a[href], area[href]');
        if (!link) return;
        const href = typeof link.href === 'string' ? link.href : link.href.baseVal;
        send({kind: 'link', url: new URL(href, document.baseURI).href});
    });
})();
