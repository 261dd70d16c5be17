// One formatter per time zone, made on first use.
const formatters = new Map();

function formatterFor(timeZone) {
  let formatter = formatters.get(timeZone);
  if (!formatter) {
    formatter = new Intl.DateTimeFormat("en-GB", {
      timeZone,
      hour: "2-digit",
      minute: "2-digit",
      hour12: false,
    });
    formatters.set(timeZone, formatter);
  }
  return formatter;
}

function tick() {
  const now = new Date();
  for (const element of document.querySelectorAll("[data-tz]")) {
    element.textContent = formatterFor(element.dataset.tz).format(now);
  }
}

// Every clock changes together, on the full second.
tick();
setTimeout(() => {
  tick();
  setInterval(tick, 1000);
}, 1000 - (Date.now() % 1000));
