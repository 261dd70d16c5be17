// The day names in the language the page is shown in.
const dayName = new Intl.DateTimeFormat(navigator.language, { weekday: "short" });

const today = new Date();
today.setHours(0, 0, 0, 0);
// The week starts on Monday; getDay() counts Sunday as 0.
const monday = new Date(today);
monday.setDate(today.getDate() - ((today.getDay() + 6) % 7));

const week = document.getElementById("week");
for (let index = 0; index < 7; index++) {
  const date = new Date(monday);
  date.setDate(monday.getDate() + index);

  const cell = document.createElement("div");
  cell.className = date.getTime() === today.getTime() ? "day today" : "day";

  const label = document.createElement("span");
  label.className = "weekday";
  label.textContent = dayName.format(date);

  const number = document.createElement("span");
  number.className = "date";
  number.textContent = String(date.getDate());

  cell.append(label, number);
  week.append(cell);
}
