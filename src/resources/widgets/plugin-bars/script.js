const pluginName = "system.30s.sh";
const rows = { CPU: "row-cpu", RAM: "row-ram", Battery: "row-bat" };
const note = document.getElementById("note");

function paint(item) {
  const match = /^(CPU|RAM|Battery)\s+(\d+)%/.exec(item.text || "");
  if (!match) return;
  const row = document.getElementById(rows[match[1]]);
  const percent = Math.min(100, Math.max(0, Number(match[2])));
  const fill = row.querySelector(".fill");
  fill.style.width = percent + "%";
  row.querySelector(".value").textContent = percent + "%";

  let level;
  if (item.color === "orange") level = "warn";
  else if (item.color === "red") level = "alert";
  else if (percent > 80) level = "alert";
  else if (percent > 50) level = "warn";
  else level = "";
  fill.classList.toggle("warn", level === "warn");
  fill.classList.toggle("alert", level === "alert");
}

async function update() {
  if (!window.lumenfly || typeof window.lumenfly.plugin !== "function") {
    note.textContent = "This widget needs the Lumenfly bridge (window.lumenfly).";
    return;
  }
  let output;
  try {
    output = await window.lumenfly.plugin(pluginName);
  } catch (error) {
    note.textContent = (error && error.message) || "Cannot read the system.30s.sh plugin — is it allowed?";
    return;
  }
  if (!output || !Array.isArray(output.header)) {
    note.textContent = "No output yet. Open the Plugins row so system.30s.sh runs at least once.";
    return;
  }
  note.textContent = "";
  // A row without a matching line (no battery) keeps what it showed.
  output.header.forEach(paint);
}

update();
if (window.lumenfly && typeof window.lumenfly.onRefresh === "function") {
  window.lumenfly.onRefresh((refresh) => {
    if (refresh && refresh.name === pluginName) update();
  });
}
