// The script of a question page (stem or explanation). It measures the content and posts its height, offers text
// selections, draws, finds and removes highlight marks by text offsets, hands in media images, and reports clicks
// on marks, images and links. Everything goes to the app through window.FluxkitChannel.postMessage(json text).
// Text offsets count UTF-16 units across the non-empty text nodes under #content, in document order.
(function () {
    'use strict';

    var LP_MS = 500;
    var LP_MOVE_PX = 12;

    function post(obj) {
        try {
            window.FluxkitChannel.postMessage(JSON.stringify(obj));
        } catch (e) {
            // The channel is gone or not there yet: nothing to tell.
        }
    }

    function now() {
        return Date.now();
    }

    function content() {
        return document.getElementById('content');
    }

    // ---- wheel: the page never scrolls itself, the app scrolls the column instead
    window.addEventListener('wheel', function (ev) {
        if (ev.deltaY)
            post({ type: 'wheel', dy: ev.deltaY });
    }, { passive: true });

    // ---- height
    function measureHeight() {
        var c = content();
        if (!c)
            return 0;
        var h = Math.max(c.scrollHeight, c.offsetHeight, c.getBoundingClientRect().height);
        var cs = window.getComputedStyle(document.body);
        h += (parseFloat(cs.paddingTop) || 0) + (parseFloat(cs.paddingBottom) || 0);
        return Math.ceil(h);
    }

    function reportHeight() {
        if (!content())
            return;
        post({ type: 'height', h: measureHeight() });
    }
    window.reportHeight = reportHeight;
    window._measureHeight = measureHeight;

    document.documentElement.style.overflow = 'hidden';
    if (document.body)
        document.body.style.overflow = 'hidden';

    // ---- media images
    function sameAddress(a, b) {
        if (a === b)
            return true;
        try {
            return decodeURI(a) === decodeURI(b);
        } catch (e) {
            return false;
        }
    }

    function mediaImages() {
        return Array.prototype.slice.call(document.querySelectorAll('img[data-media-src]'));
    }

    window._setMediaSrc = function (url, dataUri) {
        mediaImages().forEach(function (img) {
            if (!sameAddress(img.getAttribute('data-media-src'), url))
                return;
            img.setAttribute('data-orig-src', url);
            img.setAttribute('data-media-ready', '1');
            img.removeAttribute('data-media-failed');
            img.removeAttribute('width');
            img.removeAttribute('height');
            img.style.width = '';
            img.style.height = '';
            img.style.minHeight = '';
            img.style.background = '';
            img.style.border = '';
            img.addEventListener('load', reportHeight, { once: true });
            img.src = dataUri;
        });
        reportHeight();
    };

    window._markMediaFailed = function (urls) {
        var list = Array.isArray(urls) ? urls : [];
        mediaImages().forEach(function (img) {
            var src = img.getAttribute('data-media-src');
            if (img.getAttribute('data-media-ready') === '1')
                return;
            var failed = list.some(function (u) { return sameAddress(src, u); });
            if (!failed)
                return;
            img.setAttribute('data-media-failed', '1');
            img.setAttribute('data-orig-src', src);
            img.style.minHeight = '72px';
            img.style.background = '#f3f3f3';
            img.style.border = '1px dashed #bbb';
            if (!img.getAttribute('alt'))
                img.setAttribute('alt', 'Image unavailable');
        });
        reportHeight();
    };

    // ---- tables: every data table scrolls sideways on its own
    function markWideTables() {
        var c = content();
        if (!c)
            return;
        Array.prototype.forEach.call(c.querySelectorAll('div.table-scroll'), function (div) {
            if (div.classList.contains('is-wide'))
                return;
            var table = div.firstElementChild;
            if (!table || table.tagName !== 'TABLE')
                return;
            var w = div.clientWidth;
            if (w > 0 && table.scrollWidth > w + 1)
                div.classList.add('is-wide');
        });
    }

    function wrapTables() {
        var c = content();
        if (!c)
            return;
        Array.prototype.forEach.call(c.querySelectorAll('table'), function (table) {
            var parent = table.parentElement;
            if (!parent || (parent.tagName === 'DIV' && parent.classList.contains('table-scroll')))
                return;
            if (table.classList.contains('FIGURE')) {
                var pw = parent.clientWidth;
                if (!(pw > 0 && table.scrollWidth > pw + 1))
                    return;
            }
            var div = document.createElement('div');
            div.className = 'table-scroll';
            parent.insertBefore(div, table);
            div.appendChild(table);
        });
        markWideTables();
    }
    window._wrapTables = wrapTables;

    function watchImages() {
        Array.prototype.forEach.call(document.querySelectorAll('img'), function (img) {
            if (img._quizWatched)
                return;
            img._quizWatched = true;
            img.addEventListener('load', function () { wrapTables(); reportHeight(); });
            img.addEventListener('error', reportHeight);
        });
    }

    // ---- text model
    function isSkippableTextParent(node) {
        var p = node.parentNode;
        var tag = p && p.nodeName ? p.nodeName.toUpperCase() : '';
        return tag === 'SCRIPT' || tag === 'STYLE' || tag === 'NOSCRIPT';
    }

    function getTextNodes() {
        var root = content() || document.body;
        var out = [];
        if (!root)
            return out;
        var walker = document.createTreeWalker(root, NodeFilter.SHOW_TEXT, null);
        var n;
        while ((n = walker.nextNode())) {
            if (n.nodeValue.length > 0 && !isSkippableTextParent(n))
                out.push(n);
        }
        return out;
    }

    function normWs(s) {
        return String(s || '').replace(/\s+/g, ' ').trim();
    }

    function noWS(s) {
        return String(s || '').replace(/\s+/g, '').toLowerCase();
    }

    function offsetOfPoint(nodes, container, offset) {
        var pos = 0;
        for (var i = 0; i < nodes.length; ++i) {
            if (nodes[i] === container)
                return pos + Math.min(offset, nodes[i].nodeValue.length);
            pos += nodes[i].nodeValue.length;
        }
        return -1;
    }

    function selectionToOffsets(sel) {
        if (!sel || sel.isCollapsed || sel.rangeCount < 1)
            return null;
        var range = sel.getRangeAt(0);
        var nodes = getTextNodes();
        var start = offsetOfPoint(nodes, range.startContainer, range.startOffset);
        var end = offsetOfPoint(nodes, range.endContainer, range.endOffset);
        if (start < 0 || end < 0) {
            var root = content() || document.body;
            var before = document.createRange();
            before.setStart(root, 0);
            before.setEnd(range.startContainer, range.startOffset);
            start = before.toString().length;
            end = start + range.toString().length;
        }
        if (end <= start)
            return null;
        return { start: start, end: end };
    }

    // ---- marks
    function makeMarkEl(id, color) {
        var mark = document.createElement('mark');
        mark.className = 'hl-' + color;
        mark.dataset.hlId = id;
        mark.dataset.hlColor = color;
        return mark;
    }

    function wrapTextNodeSlice(node, start, end, id, color) {
        var len = node.nodeValue.length;
        start = Math.max(0, Math.min(start, len));
        end = Math.max(0, Math.min(end, len));
        if (end <= start)
            return null;
        var mid = start > 0 ? node.splitText(start) : node;
        if (end - start < mid.nodeValue.length)
            mid.splitText(end - start);
        var mark = makeMarkEl(id, color);
        mid.parentNode.insertBefore(mark, mid);
        mark.appendChild(mid);
        return mark;
    }

    function applyMark(id, start, end, color) {
        if (start === undefined || start === null || end === undefined || end === null || start >= end)
            return 0;
        color = color || 'yellow';
        var nodes = getTextNodes();
        var parts = [];
        var pos = 0;
        for (var i = 0; i < nodes.length; ++i) {
            var n = nodes[i];
            var len = n.nodeValue.length;
            var s = Math.max(start, pos);
            var e = Math.min(end, pos + len);
            if (s < e)
                parts.push({ node: n, s: s - pos, e: e - pos });
            pos += len;
            if (pos >= end)
                break;
        }
        var made = 0;
        for (var j = parts.length - 1; j >= 0; --j) {
            var p = parts[j];
            if (/^\s*$/.test(p.node.nodeValue.substring(p.s, p.e)))
                continue;
            if (wrapTextNodeSlice(p.node, p.s, p.e, String(id), color))
                ++made;
        }
        return made;
    }

    function marksOf(id) {
        return Array.prototype.filter.call(document.querySelectorAll('mark[data-hl-id]'), function (m) {
            return m.dataset.hlId === String(id);
        });
    }

    window._applyMark = function (id, start, end, color) {
        var made = applyMark(id, start, end, color);
        reportHeight();
        return made;
    };

    window._applyMarkPreferSelection = function (id, start, end, color) {
        try {
            var sel = window.getSelection();
            var live = selectionToOffsets(sel);
            if (live && live.end - live.start >= (end - start) - 1) {
                start = live.start;
                end = live.end;
            }
        } catch (e) {
            // The requested offsets stay.
        }
        applyMark(id, start, end, color);
        reportHeight();
        return JSON.stringify({ start: start, end: end });
    };

    window._deleteHlMark = function (id) {
        marksOf(id).forEach(function (mark) {
            var parent = mark.parentNode;
            if (!parent)
                return;
            while (mark.firstChild)
                parent.insertBefore(mark.firstChild, mark);
            parent.removeChild(mark);
            parent.normalize();
        });
        reportHeight();
    };

    window._renameHlMark = function (fromId, toId) {
        marksOf(fromId).forEach(function (mark) {
            mark.dataset.hlId = String(toId);
        });
    };

    function findOffsetsForText(needle) {
        var want = noWS(needle);
        if (want.length < 2)
            return null;
        var nodes = getTextNodes();
        var plain = '';
        var map = [];
        var base = 0;
        for (var i = 0; i < nodes.length; ++i) {
            var text = nodes[i].nodeValue;
            for (var k = 0; k < text.length; ++k) {
                var ch = text.charAt(k);
                if (/\s/.test(ch))
                    continue;
                var lower = ch.toLowerCase();
                for (var q = 0; q < lower.length; ++q) {
                    plain += lower.charAt(q);
                    map.push(base + k);
                }
            }
            base += text.length;
        }
        var at = plain.indexOf(want);
        if (at < 0)
            return null;
        return { start: map[at], end: map[at + want.length - 1] + 1 };
    }

    function restoreHighlightsList(list) {
        if (!Array.isArray(list) || list.length === 0)
            return;
        var items = list.map(function (item, index) { return { item: item || {}, index: index }; });
        items.sort(function (a, b) {
            var d = String(b.item.text || '').length - String(a.item.text || '').length;
            return d !== 0 ? d : a.index - b.index;
        });
        items.forEach(function (entry) {
            var item = entry.item;
            var id = item.id === undefined || item.id === null ? '' : String(item.id);
            if (!id || marksOf(id).length > 0)
                return;
            var found = findOffsetsForText(item.text);
            if (found)
                applyMark(id, found.start, found.end, item.color || 'yellow');
        });
        reportHeight();
    }
    window._restoreHighlights = restoreHighlightsList;

    window._swapContent = function (html, hlList) {
        var c = content();
        if (!c)
            return false;
        c.innerHTML = html || '';
        wrapTables();
        restoreHighlightsList(hlList || []);
        watchImages();
        setTimeout(wrapTables, 400);
        reportHeight();
        return true;
    };

    // ---- selections
    var _selTimer = null;
    var _selClearTimer = null;
    var _pickerPending = false;
    var _lastSelKey = '';
    var _ignoreSelUntil = 0;

    window._clearSelection = function () {
        _lastSelKey = '';
        try {
            window.getSelection().removeAllRanges();
        } catch (e) {
            // No selection to clear.
        }
    };

    function offerHighlightFromSelection() {
        if (_pickerPending || now() < _ignoreSelUntil)
            return;
        var sel = window.getSelection();
        if (!sel || sel.isCollapsed || sel.rangeCount < 1)
            return;
        var text = normWs(sel.toString());
        if (text.length < 2)
            return;
        var range;
        try {
            range = sel.getRangeAt(0);
        } catch (e) {
            return;
        }
        var anc = range.commonAncestorContainer;
        var el = anc && anc.nodeType === 3 ? anc.parentElement : anc;
        var mark = el && el.closest ? el.closest('mark[data-hl-id]') : null;
        if (mark && mark.contains(range.startContainer) && mark.contains(range.endContainer))
            return;
        var off = selectionToOffsets(sel);
        if (!off)
            return;
        var key = off.start + ':' + off.end + ':' + text;
        if (key === _lastSelKey)
            return;
        _lastSelKey = key;
        _pickerPending = true;
        post({ type: 'selected', text: text, start: off.start, end: off.end });
        setTimeout(function () { _pickerPending = false; }, 300);
    }

    function notifySelectionCleared() {
        if (now() < _ignoreSelUntil)
            return;
        var sel = window.getSelection();
        if (sel && !sel.isCollapsed && sel.rangeCount > 0)
            return;
        _lastSelKey = '';
        post({ type: 'selClear' });
    }

    function offerLater(ms) {
        clearTimeout(_selTimer);
        _selTimer = setTimeout(offerHighlightFromSelection, ms);
    }

    document.addEventListener('mouseup', function () { offerLater(40); });
    document.addEventListener('touchend', function () { offerLater(40); }, { passive: true });
    document.addEventListener('selectionchange', function () {
        clearTimeout(_selClearTimer);
        _selClearTimer = setTimeout(notifySelectionCleared, 160);
        offerLater(50);
    });

    // ---- marks, images and links
    function elementOf(target) {
        if (!target)
            return null;
        return target.nodeType === 1 ? target : target.parentElement;
    }

    function imgSrc(img) {
        return img.getAttribute('data-orig-src') || img.getAttribute('data-media-src') || img.getAttribute('src') || '';
    }

    function usableImage(img) {
        var src = imgSrc(img);
        return src && src.indexOf('data:') !== 0 ? src : '';
    }

    function onMarkClick(ev, mark) {
        ev.preventDefault();
        ev.stopPropagation();
        var id = mark.dataset.hlId || '';
        if (!id || id.indexOf('tmp_') === 0)
            return;
        _ignoreSelUntil = now() + 800;
        _pickerPending = true;
        _lastSelKey = '';
        try {
            window.getSelection().removeAllRanges();
        } catch (e) {
            // Nothing selected.
        }
        post({ type: 'hlClick', id: id, color: mark.dataset.hlColor || '' });
        setTimeout(function () { _pickerPending = false; }, 800);
    }

    var _lpTimer = null;
    var _lpStartX = 0;
    var _lpStartY = 0;
    var _lpMoved = false;

    function cancelPress() {
        if (_lpTimer !== null) {
            clearTimeout(_lpTimer);
            _lpTimer = null;
        }
    }

    document.addEventListener('touchstart', function (ev) {
        var el = elementOf(ev.target);
        if (!el || el.tagName !== 'IMG' || !ev.touches || ev.touches.length < 1)
            return;
        ev.preventDefault();
        _lpStartX = ev.touches[0].clientX;
        _lpStartY = ev.touches[0].clientY;
        _lpMoved = false;
        cancelPress();
        _lpTimer = setTimeout(function () {
            _lpTimer = null;
            var src = usableImage(el);
            if (src)
                post({ type: 'saveMedia', url: src, mediaType: 'image' });
        }, LP_MS);
    }, { passive: false });

    document.addEventListener('touchmove', function (ev) {
        if (_lpTimer === null || !ev.touches || ev.touches.length < 1)
            return;
        var t = ev.touches[0];
        if (Math.abs(t.clientX - _lpStartX) > LP_MOVE_PX || Math.abs(t.clientY - _lpStartY) > LP_MOVE_PX) {
            cancelPress();
            _lpMoved = true;
        }
    }, { passive: true });

    document.addEventListener('touchend', function (ev) {
        var el = elementOf(ev.target);
        if (el && el.tagName === 'IMG') {
            if (_lpTimer === null)
                return;
            cancelPress();
            var src = _lpMoved ? '' : usableImage(el);
            if (src) {
                ev.preventDefault();
                post({ type: 'openImage', url: src });
            }
            return;
        }
        cancelPress();
    }, { passive: false });

    document.addEventListener('touchcancel', cancelPress, { passive: true });

    // On the desktop a right click on an image is the long press: it offers to save the image.
    document.addEventListener('contextmenu', function (ev) {
        var el = elementOf(ev.target);
        if (!el || el.tagName !== 'IMG')
            return;
        ev.preventDefault();
        var src = usableImage(el);
        if (src)
            post({ type: 'saveMedia', url: src, mediaType: 'image' });
    });

    document.addEventListener('click', function (ev) {
        var el = elementOf(ev.target);
        if (!el)
            return;
        var mark = el.closest('mark[data-hl-id]');
        if (mark) {
            var link = mark.closest('a[href]');
            if (!link)
                onMarkClick(ev, mark);
            return;
        }
        if (el.tagName === 'IMG') {
            var src = usableImage(el);
            if (src) {
                ev.preventDefault();
                post({ type: 'openImage', url: src });
                return;
            }
        }
        for (var n = el; n && n !== document.body; n = n.parentElement) {
            if (n.tagName === 'A') {
                var href = n.getAttribute('href') || '';
                if (href.indexOf('#') === 0)
                    return;
                ev.preventDefault();
                post({ type: 'openUrl', url: href });
                return;
            }
        }
    }, true);

    // ---- start
    var _HL = /*@HL@*/[];
    wrapTables();
    window.addEventListener('load', wrapTables);
    setTimeout(wrapTables, 400);
    setTimeout(wrapTables, 1200);
    restoreHighlightsList(_HL);
    watchImages();
    [50, 300, 800].forEach(function (ms) { setTimeout(reportHeight, ms); });
    if (window.ResizeObserver && content())
        new ResizeObserver(function () { reportHeight(); }).observe(content());
})();
