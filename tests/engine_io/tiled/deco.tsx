<?xml version="1.0" encoding="UTF-8"?>
<tileset version="1.8" tiledversion="1.8.2" name="deco" tilewidth="80" tileheight="160" tilecount="3" columns="0">
 <grid orientation="orthogonal" width="1" height="1"/>
 <tile id="0">
  <image width="80" height="80" source="leaf.png"/>
 </tile>
 <tile id="3">
  <properties>
   <property name="kind" value="stone"/>
  </properties>
  <image width="80" height="160" source="stone.png"/>
 </tile>
 <tile id="7">
  <image width="80" height="80" source="sun.png"/>
 </tile>
</tileset>
