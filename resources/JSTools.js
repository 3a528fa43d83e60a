// The page script: the application's questions about a page (forms, frames, the element under a
// point) and the page's calls back to the application. It runs in the application's own script
// world: the page shares its document with it but can neither see nor replace these functions.
// Every result is a string. Callbacks navigate to "pagelift:" addresses whose every value is
// percent-encoded as UTF-8.

var MD_CALLBACK = 'pagelift:';
var MD_fileFields = new WeakSet();
var MD_linkDocuments = new WeakSet();
var MD_pressed = null;

// Changes of the main document since the script arrived. The application keeps the last page
// text it read and reads again only when this stamp moved: a big page costs much to read and
// most pages sit still between two looks. The token tells this document from the one before it,
// whose count may have been the same.
var MD_pageToken = Date.now().toString(36) + '.' + Math.random().toString(36).slice(2);
var MD_pageChanges = 0;
var MD_pageObserver = new MutationObserver(function () {
    MD_pageChanges++;
});
MD_pageObserver.observe(document, {
    childList: true,
    subtree: true,
    attributes: true,
    characterData: true
});

function MD_pageStamp() {
    // Changes whose records the observer has not been handed yet count as well.
    if (MD_pageObserver.takeRecords().length > 0) MD_pageChanges++;
    return MD_pageToken + ':' + MD_pageChanges;
}

// The main document's text, read in pieces: one answer of many megabytes holds the
// application's main loop for as long as it takes to cross over, pieces let it go on in between.
// The text is taken once, when the read begins, so the pieces fit together whatever the page
// does meanwhile.
var MD_pagePieces = [];

function MD_beginPageRead(length) {
    var text = document.documentElement ? document.documentElement.outerHTML : '';
    var size = Math.max(2, parseInt(length, 10) || 0);
    MD_pagePieces = [];
    for (var start = 0; start < text.length;) {
        var end = Math.min(start + size, text.length);
        // Half of a surrogate pair would not survive the crossing: a pair stays in one piece.
        var last = text.charCodeAt(end - 1);
        if (end < text.length && last >= 0xD800 && last <= 0xDBFF) end--;
        MD_pagePieces.push(text.slice(start, end));
        start = end;
    }
    return String(MD_pagePieces.length);
}

function MD_pagePiece(index) {
    var piece = MD_pagePieces[parseInt(index, 10)];
    return piece === undefined ? '' : piece;
}

function MD_endPageRead() {
    MD_pagePieces = [];
    return '';
}

function hasInjectedJS() {
    // Asked whenever the application makes sure the script is present: frames that arrived
    // since get their links watched too.
    MD_watchLinks();
    return 'yes';
}

function MD_raise(name, pairs) {
    var items = [];
    for (var i = 0; i < pairs.length; i++) {
        items.push(encodeURIComponent(pairs[i][0]) + '=' + encodeURIComponent(pairs[i][1] || ''));
    }
    window.location.href = MD_CALLBACK + '/' + name + '?' + items.join('&');
}

function MD_text(value) {
    return value === undefined || value === null ? '' : String(value);
}

// Documents of the page: the main one, then every same-origin frame's, depth first, each with
// the name of the frame element that holds it ('' for the main document).
function MD_documents() {
    var found = [];
    function walk(doc, name) {
        found.push({doc: doc, name: name});
        var frames = doc.querySelectorAll('iframe, frame');
        for (var i = 0; i < frames.length; i++) {
            var inner = null;
            try {
                inner = frames[i].contentDocument;
            } catch (e) {
                inner = null;
            }
            if (inner) walk(inner, MD_text(frames[i].getAttribute('name')));
        }
    }
    walk(document, '');
    return found;
}

// The document of the frame whose element carries this name; null when none is reachable.
function MD_frameDocument(name) {
    var docs = MD_documents();
    for (var i = 1; i < docs.length; i++) {
        if (docs[i].name === name) return docs[i].doc;
    }
    return null;
}

function MD_form(doc, index) {
    if (!doc) return null;
    var i = parseInt(index, 10);
    if (isNaN(i) || i < 0 || i >= doc.forms.length) return null;
    return doc.forms[i];
}

function MD_isFileField(element) {
    return element.tagName === 'INPUT' && String(element.type).toLowerCase() === 'file';
}

function MD_inputs(form) {
    if (!form) return '';
    var items = [];
    var skipped = {submit: 1, button: 1, reset: 1, image: 1, file: 1};
    for (var i = 0; i < form.elements.length; i++) {
        var element = form.elements[i];
        var name = element.name;
        if (!name || element.disabled) continue;
        var type = String(element.type || '').toLowerCase();
        if (skipped[type] || element.tagName === 'BUTTON' || element.tagName === 'FIELDSET') continue;
        if ((type === 'checkbox' || type === 'radio') && !element.checked) continue;
        items.push(name + '=' + MD_text(element.value));
    }
    return items.join('&');
}

function MD_files(form) {
    if (!form) return '';
    var items = [];
    for (var i = 0; i < form.elements.length; i++) {
        var element = form.elements[i];
        if (!MD_isFileField(element) || !element.name) continue;
        items.push(element.name + '=' + MD_text(element.value) + (element.multiple ? '[multiple]' : ''));
    }
    return items.join('&');
}

function MD_formURL(form) {
    return form ? MD_text(form.action) : '';
}

function MD_formMethod(form) {
    return form ? MD_text(form.getAttribute('method') || 'get') : '';
}

function MD_formName(form) {
    return form ? MD_text(form.getAttribute('name')) : '';
}

function MD_formID(form) {
    return form ? MD_text(form.getAttribute('id')) : '';
}

function QM_getFormCount() {
    return String(document.forms.length);
}

function QM_getFrameFormCount(frame) {
    var doc = MD_frameDocument(frame);
    return String(doc ? doc.forms.length : 0);
}

function QM_getInputs(index) {
    return MD_inputs(MD_form(document, index));
}

function QM_getFrameInputs(frame, index) {
    return MD_inputs(MD_form(MD_frameDocument(frame), index));
}

function QM_getFiles(index) {
    return MD_files(MD_form(document, index));
}

function QM_getFrameFiles(frame, index) {
    return MD_files(MD_form(MD_frameDocument(frame), index));
}

function QM_getFormURL(index) {
    return MD_formURL(MD_form(document, index));
}

function QM_getFormMethod(index) {
    return MD_formMethod(MD_form(document, index));
}

function QM_getFormName(index) {
    return MD_formName(MD_form(document, index));
}

function QM_getFormID(index) {
    return MD_formID(MD_form(document, index));
}

function QM_getFrameFormURL(frame, index) {
    return MD_formURL(MD_form(MD_frameDocument(frame), index));
}

function QM_getFrameFormMethod(frame, index) {
    return MD_formMethod(MD_form(MD_frameDocument(frame), index));
}

function QM_getFrameFormName(frame, index) {
    return MD_formName(MD_form(MD_frameDocument(frame), index));
}

function QM_getFrameFormID(frame, index) {
    return MD_formID(MD_form(MD_frameDocument(frame), index));
}

function QM_getFrameURL(frame) {
    var doc = MD_frameDocument(frame);
    return doc ? MD_text(doc.URL) : '';
}

// The element at a point given in document coordinates (CSS pixels of the main document),
// looked up through same-origin frames, with the name of the innermost frame it lies in.
function MD_elementAt(x, y) {
    var doc = document;
    var view = window;
    var clientX = Number(x) - view.pageXOffset;
    var clientY = Number(y) - view.pageYOffset;
    var frameName = '';
    var element = doc.elementFromPoint(clientX, clientY);
    while (element && (element.tagName === 'IFRAME' || element.tagName === 'FRAME')) {
        var inner = null;
        try {
            inner = element.contentDocument;
        } catch (e) {
            inner = null;
        }
        frameName = MD_text(element.getAttribute('name'));
        if (!inner) break;
        var rect = element.getBoundingClientRect();
        clientX -= rect.left + element.clientLeft;
        clientY -= rect.top + element.clientTop;
        doc = inner;
        element = doc.elementFromPoint(clientX, clientY);
    }
    return {element: element, frame: frameName};
}

function MyAppGetHTMLElementsAtPoint(x, y) {
    MD_pressed = MD_elementAt(x, y);
    MD_pressed.x = x;
    MD_pressed.y = y;
    var names = [];
    for (var e = MD_pressed.element; e && e.tagName; e = e.parentElement) names.push(e.tagName);
    return names.join(',');
}

function MD_pressedAt(x, y) {
    if (!MD_pressed || MD_pressed.x !== x || MD_pressed.y !== y) {
        MyAppGetHTMLElementsAtPoint(x, y);
    }
    return MD_pressed;
}

function MyAppGetHREFElementsAtPoint(x, y) {
    for (var e = MD_pressedAt(x, y).element; e; e = e.parentElement) {
        if ((e.tagName === 'A' || e.tagName === 'AREA') && e.getAttribute('href')) return MD_text(e.href);
    }
    return '';
}

function MyAppGetSRCElementsAtPoint(x, y) {
    for (var e = MD_pressedAt(x, y).element; e; e = e.parentElement) {
        var tag = e.tagName;
        if (tag === 'IMG' || tag === 'VIDEO' || tag === 'AUDIO' || tag === 'EMBED' || tag === 'SOURCE') {
            if (e.getAttribute('src')) return MD_text(e.src);
            if (e.currentSrc) return MD_text(e.currentSrc);
            var source = e.querySelector ? e.querySelector('source[src]') : null;
            if (source) return MD_text(source.src);
        }
    }
    return '';
}

function QM_getFrame(x, y) {
    return MD_elementAt(x, y).frame;
}

function MD_fieldActivated(event) {
    var field = event.currentTarget;
    event.preventDefault();
    event.stopPropagation();
    var form = field.form;
    var frameName = '';
    var docs = MD_documents();
    for (var i = 0; i < docs.length; i++) {
        if (docs[i].doc === field.ownerDocument) frameName = docs[i].name;
    }
    MD_raise('pagelift', [
        ['id', field.id], ['name', field.name],
        ['form', form ? form.getAttribute('id') : ''],
        ['formName', form ? form.getAttribute('name') : ''],
        ['frameId', frameName],
        ['action', form ? form.action : '']
    ]);
}

function changeFileInput() {
    var docs = MD_documents();
    for (var i = 0; i < docs.length; i++) {
        var fields = docs[i].doc.querySelectorAll('input');
        for (var j = 0; j < fields.length; j++) {
            var field = fields[j];
            if (!MD_isFileField(field) || MD_fileFields.has(field)) continue;
            MD_fileFields.add(field);
            field.addEventListener('click', MD_fieldActivated, true);
        }
    }
    return '';
}

// A link with the download attribute asks the application to download it. The link's own
// onclick text goes along only from the main document; a frame's link gives its address.
function MD_linkActivated(event) {
    var link = event.target && event.target.closest ? event.target.closest('a[download]') : null;
    if (!link || !link.href) return;
    event.preventDefault();
    var mainDocument = link.ownerDocument === document;
    MD_raise('download', [
        ['href', link.href],
        ['onclick', mainDocument ? MD_text(link.getAttribute('onclick')) : '']
    ]);
}

function MD_watchLinks() {
    var docs = MD_documents();
    for (var i = 0; i < docs.length; i++) {
        if (MD_linkDocuments.has(docs[i].doc)) continue;
        MD_linkDocuments.add(docs[i].doc);
        docs[i].doc.addEventListener('click', MD_linkActivated, true);
    }
}

function setFileInput(formName, fieldName, fieldId, fileName, frameName) {
    var doc = frameName ? MD_frameDocument(frameName) : document;
    if (!doc) return '';
    var field = fieldId ? doc.getElementById(fieldId) : null;
    if (!field || !MD_isFileField(field)) {
        field = null;
        var fields = doc.querySelectorAll('input');
        for (var i = 0; i < fields.length && !field; i++) {
            var f = fields[i];
            if (!MD_isFileField(f) || f.name !== fieldName) continue;
            if (formName && (!f.form || f.form.getAttribute('name') !== formName)) continue;
            field = f;
        }
    }
    if (!field) return '';
    var label = field.nextElementSibling;
    if (!label || !label.hasAttribute('data-melodrift-file')) {
        label = doc.createElement('span');
        label.setAttribute('data-melodrift-file', '');
        field.parentNode.insertBefore(label, field.nextSibling);
    }
    label.textContent = fileName;
    return '';
}

function QM_setFrameHTML(frame, html) {
    var doc = MD_frameDocument(frame);
    if (!doc) return '';
    doc.open();
    doc.write(html);
    doc.close();
    return '';
}

function evalJSON(text) {
    try {
        JSON.parse(text);
        return 'ok';
    } catch (e) {
        return '';
    }
}

MD_watchLinks();
