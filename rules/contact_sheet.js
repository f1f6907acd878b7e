"use strict";
// The sheet's sorting, filtering and keys. Every card is in the document already, in list order:
// this only reorders them and hides those filtered out, and without it the sheet shows them all.
// It runs in the page's head: it marks the page as watched at once, before any card has come (see
// the style), and does the rest once they are all in the document.
document.documentElement.classList.add("watched");
// The chunks within two screens of the view are marked near: the cards' text is clipped to its
// lines only there (see the style). While the sheet still arrives, the chunks come to be watched
// at each frame drawn, so that one scrolled to before the end shows its text too.
const near = new IntersectionObserver(entries => {
  for (const entry of entries) entry.target.classList.toggle("near", entry.isIntersecting);
}, {rootMargin: "200% 0px"});
let watchedChunks = 0;
const watchNewChunks = () => {
  const list = document.getElementById("cards");
  if (!list) return;
  for (; watchedChunks < list.children.length; ++watchedChunks)
    near.observe(list.children[watchedChunks]);
};
const watchWhileArriving = () => {
  watchNewChunks();
  if (document.readyState === "loading") requestAnimationFrame(watchWhileArriving);
};
requestAnimationFrame(watchWhileArriving);
document.addEventListener("DOMContentLoaded", () => {
  const list = document.getElementById("cards");
  watchNewChunks();
  const cards = Array.from(list.getElementsByClassName("card"));
  const chunk = +list.dataset.chunk;
  const controls = document.querySelector(".controls");
  const sort = document.getElementById("sort");
  const filter = document.getElementById("filter");
  const status = document.getElementById("status");
  const shown = document.getElementById("shown");
  controls.hidden = false;

  const ok = card => card.classList.contains("ok");
  const figure = name => card => +card.dataset[name];
  // What the filter looks in: each card's address and title, in lower case, read when first asked.
  let texts = null;
  const textOf = card => {
    const title = card.querySelector(".title");
    return (card.querySelector("h3").textContent + "\n" + (title ? title.textContent : ""))
        .toLowerCase();
  };

  // Sorted by a figure, the failed pages come last; equal figures keep the list's order.
  const figures = {
    "bytes-up": figure("bytes"), "bytes-down": card => -card.dataset.bytes,
    "ssim-up": figure("ssim"), "ssim-down": card => -card.dataset.ssim,
    "waited-down": card => -card.dataset.waited, "waited-up": figure("waited"),
  };
  const place = figure("i");
  const look = card => ("look" in card.dataset ? +card.dataset.look : Infinity);
  const alike = card => ("alike" in card.dataset ? +card.dataset.alike : 0);
  function compare(key) {
    if (key === "look") // the largest groups first, groups of one size in the order they began
      return (a, b) => alike(b) - alike(a) || look(a) - look(b) || place(a) - place(b);
    const value = figures[key];
    if (!value) return (a, b) => place(a) - place(b);
    return (a, b) => (ok(b) - ok(a)) || (ok(a) && value(a) - value(b)) || place(a) - place(b);
  }

  // The cards shown, in order, in chunks as the sheet has them, and those filtered out in a chunk
  // of their own that is not shown.
  let visible = cards;
  const hidden = document.createElement("div");
  hidden.className = "chunk";
  hidden.hidden = true;
  list.append(hidden);
  function arrange(chosen, rest) {
    const chunks = Array.from(list.children).filter(element => element !== hidden);
    for (let i = 0; i * chunk < chosen.length; ++i) {
      let element = chunks[i];
      if (!element) {
        element = document.createElement("div");
        element.className = "chunk";
        list.insertBefore(element, hidden);
        near.observe(element);
      }
      const part = chosen.slice(i * chunk, (i + 1) * chunk);
      const inPlace = element.children.length === part.length &&
                      part.every((card, k) => element.children[k] === card);
      if (!inPlace) element.replaceChildren(...part);
    }
    for (const element of chunks.slice(Math.ceil(chosen.length / chunk))) {
      near.unobserve(element);
      element.remove();
    }
    const away = document.createDocumentFragment();
    for (const card of rest) away.appendChild(card);
    hidden.replaceChildren(away);
    estimate();
  }

  // A chunk the browser has not drawn yet keeps the place of its rows of cards at the columns
  // there are room for.
  function estimate() {
    const first = visible[0];
    if (!first) return;
    const gap = parseFloat(getComputedStyle(first.parentElement).rowGap) || 0;
    const least = 2 * first.querySelector(".pictures").offsetWidth + 24;
    const columns = Math.max(1, Math.floor((first.parentElement.clientWidth + gap) / (least + gap)));
    const pitch = first.offsetHeight + gap;
    for (const element of list.children) {
      const rows = Math.ceil(element.children.length / columns);
      element.style.containIntrinsicSize = "auto " + Math.max(0, rows * pitch - gap) + "px";
    }
    return columns;
  }

  let asked = "";
  function show() {
    const text = filter.value.trim().toLowerCase();
    const wanted = status.value;
    const question = sort.value + "\n" + wanted + "\n" + text;
    if (question === asked) return;
    asked = question;
    if (text && !texts) texts = new Map(cards.map(card => [card, textOf(card)]));
    const firsts = new Set(); // with one page of each look: the looks met so far
    const chosen = [], rest = [];
    for (const card of cards.slice().sort(compare(sort.value))) {
      let keep = (wanted === "all" || wanted === "looks" || (wanted === "ok") === ok(card)) &&
                 (!text || texts.get(card).includes(text));
      if (keep && wanted === "looks") {
        keep = "look" in card.dataset && !firsts.has(card.dataset.look);
        firsts.add(card.dataset.look);
      }
      (keep ? chosen : rest).push(card);
    }
    visible = chosen;
    arrange(chosen, rest);
    shown.textContent = chosen.length + " of " + cards.length + " pages shown";
  }
  let pending = 0;
  function later() {
    clearTimeout(pending);
    pending = setTimeout(show, cards.length > 20000 ? 100 : 0);
  }
  sort.addEventListener("change", show);
  status.addEventListener("change", show);
  filter.addEventListener("input", later);

  // A card that takes the focus is scrolled to below the controls, which stay at the top.
  new ResizeObserver(() => {
    document.documentElement.style.scrollPaddingTop = controls.offsetHeight + 8 + "px";
  }).observe(controls);
  addEventListener("resize", estimate);

  document.addEventListener("keydown", event => {
    if (event.key === "/" && document.activeElement !== filter) {
      event.preventDefault();
      filter.focus();
    }
  });
  // On a card, the arrows go through the grid, Home and End to either end of the cards shown.
  list.addEventListener("keydown", event => {
    const at = visible.indexOf(document.activeElement);
    if (at < 0 || event.altKey || event.ctrlKey || event.metaKey || event.shiftKey) return;
    const columns = estimate();
    const steps = {ArrowRight: 1, ArrowLeft: -1, ArrowDown: columns, ArrowUp: -columns,
                   Home: -visible.length, End: visible.length};
    if (!(event.key in steps)) return;
    event.preventDefault();
    visible[Math.min(visible.length - 1, Math.max(0, at + steps[event.key]))].focus();
  });
  show();
  document.documentElement.dataset.ready = "1";
});
