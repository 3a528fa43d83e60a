// Runs in the page's own script world of every frame, before the page's scripts.
// form.submit() fires no submit event, so the application's world would not see submissions
// that page script starts; this hands them over through an event of our own. When nobody takes
// the submission (the event is not cancelled) it goes ahead as before.
(function () {
    'use strict';
    const proto = HTMLFormElement.prototype;
    const nativeSubmit = proto.submit;
    proto.submit = function submit() {
        const handOver = new CustomEvent('%SUBMIT_EVENT%', {bubbles: true, cancelable: true});
        if (this.dispatchEvent(handOver)) nativeSubmit.call(this);
    };
})();
